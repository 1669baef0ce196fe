# cmake -DINPUT=file.res -DOUTPUT=file.cpp -P EmbedResources.cmake
# Writes a C++ file holding the bytes of a .res file that registers them as
# the program's own resources at static initialisation.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from ${INPUT}; do not edit.
#include <cstddef>
#include <cstdint>

namespace plat {
void RegisterProgramResources(const uint8_t* data, size_t size);
}

namespace {
alignas(8) const uint8_t kResources[${size} + 1] = {
${bytes}
};
struct Registration {
  Registration() { plat::RegisterProgramResources(kResources, ${size}); }
} registration;
}  // namespace
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
