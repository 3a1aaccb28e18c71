# Turns a text file into a C++ string, so that boardsim's --help says what the README says.
# -DIN=file.txt -DOUT=file.cpp -DNAME=kSymbol
file(READ ${IN} text)
if(text MATCHES "\\)text\"")
  message(FATAL_ERROR "${IN} holds the raw string's end marker")
endif()
file(WRITE ${OUT} "// Generated from ${IN}.\nnamespace sim {\nextern const char ${NAME}[] = R\"text(${text})text\";\n}  // namespace sim\n")
