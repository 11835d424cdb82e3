// The key library's contexts for the whole test program: the template tests sign and verify.
// The same environment the validation tests use.
#include "validation/key_environment.cpp"
