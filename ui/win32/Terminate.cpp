// The default terminate handler of libstdc++ prints the uncaught exception's demangled type, which
// links the demangler and printf, about a fifth of the executable. No exception escapes this
// program, and a GUI program has nowhere to print: end it the plain way.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    std::abort();
}
} // namespace __gnu_cxx
