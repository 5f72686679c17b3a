# Writes a C++ source holding the bytes of INPUT as licenseNotice().
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," body "${hex}")
file(WRITE "${OUTPUT}" "// Generated from ${INPUT}; do not edit.\n#include \"entry/licenses.h\"\nnamespace orvel::entry {\nnamespace {\nconstexpr char kNotice[] = {${body}};\n}\nstd::string_view licenseNotice() { return std::string_view(kNotice, ${size}); }\n}\n")
