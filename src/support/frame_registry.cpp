// Linked into the static programs only (see src/CMakeLists.txt): the start-up
// code of a static link registers the program's frame table with the
// unwinder, which then, at the first exception thrown, sorts every frame
// entry of the program before it can search one: more than a whole small
// compile. The programs are linked with the table's sorted index
// (--eh-frame-hdr), which the unwinder finds through dl_iterate_phdr as in
// any dynamic program, so the registration is linked to these, which keep
// nothing. The linker's --wrap sends the start-up code's calls here.
#include <cstddef>

// NOLINTBEGIN(bugprone-reserved-identifier, readability-identifier-naming): the names the
// linker gives wrapped symbols.
extern "C" void __wrap___register_frame_info(const void*, void*) {}
extern "C" void* __wrap___deregister_frame_info(const void*) {
  return nullptr;
}
// NOLINTEND(bugprone-reserved-identifier, readability-identifier-naming)
