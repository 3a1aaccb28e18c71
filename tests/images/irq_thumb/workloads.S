#include "../common/workloads.inc"
