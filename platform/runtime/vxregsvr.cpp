// vxregsvr: registers or unregisters an in-process server module.
//
//   vxregsvr MODULE       runs the module's DllRegisterServer
//   vxregsvr -u MODULE    runs its DllUnregisterServer
//
// The registry written is the one of $VX_REGISTRY_DIR (see vxreg). Exit
// status: 0 done, 2 bad usage, 3 the module cannot be loaded, 4 it lacks the
// entry point, 5 the entry point reported failure.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/runtime/activation.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: vxregsvr [-u] MODULE\n"
                       "  registers the in-process server MODULE (with -u: unregisters it)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  const char* module = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-u") == 0 && !unregister) {
      unregister = true;
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      usage();
      return 0;
    } else if (argv[i][0] == '-' || module != nullptr) {
      return usage();
    } else {
      module = argv[i];
    }
  }
  if (module == nullptr) return usage();

  // The registration records the module's path, so it must be absolute; a
  // module that does not exist is reported here, plainly.
  std::error_code ec;
  std::filesystem::path path = std::filesystem::canonical(module, ec);
  if (ec) {
    std::fprintf(stderr, "vxregsvr: cannot load %s: %s\n", module, ec.message().c_str());
    return 3;
  }
  std::string message;
  HRESULT hr = vx::runtime::registerModule(path.string(), unregister, message);
  if (hr == CO_E_DLLNOTFOUND) {
    std::fprintf(stderr, "vxregsvr: cannot load %s: %s\n", module, message.c_str());
    return 3;
  }
  if (hr == CO_E_ERRORINDLL) {
    std::fprintf(stderr, "vxregsvr: %s: %s\n", module, message.c_str());
    return 4;
  }
  if (FAILED(hr)) {
    std::fprintf(stderr, "vxregsvr: %s: %s\n", module, message.c_str());
    return 5;
  }
  std::printf("vxregsvr: %s %s\n", unregister ? "unregistered" : "registered", path.c_str());
  return 0;
}
