// A static object with a run-time constructor: the board link must refuse it.
int read_something();
struct Counter {
    int n;
    Counter() : n(read_something()) {}
};
Counter counter;
int read_something() { return 3; }
int main() { return counter.n; }
