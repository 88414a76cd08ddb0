// stb_image compiled with the project, for the sanitizer and fuzzing builds
// (MORVANE_SANITIZE): the decoder then runs under the same checks as our code
// instead of as the system's prebuilt library. Compiled as C++20, where shifting
// a negative value left is defined.
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
