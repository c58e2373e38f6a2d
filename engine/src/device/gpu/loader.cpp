#include <dlfcn.h>

#include <mutex>

#include "device/gpu/api.hpp"
#include "device/gpu/gpu.hpp"

namespace vorn::device::gpu {

namespace wg {

std::string to_string(Text t) {
  if (!t.data) return {};
  if (t.length == STRLEN) return std::string(t.data);
  return std::string(t.data, t.length);
}

std::optional<Api> load(const std::string& path) {
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return std::nullopt;
  Api a;
  bool complete = true;
#define VORN_WGPU_FIND(ret, name, args)                          \
  a.name = reinterpret_cast<ret(*) args>(dlsym(lib, #name)); \
  complete = complete && a.name != nullptr;
  VORN_WGPU_FUNCTIONS(VORN_WGPU_FIND)
#undef VORN_WGPU_FIND
  // Another major version may lay its records out differently: better no GPU than a wrong one.
  if (!complete || a.wgpuGetVersion() >> 24 != KNOWN_MAJOR) {
    dlclose(lib);
    return std::nullopt;
  }
  return a;
}

}  // namespace wg

namespace {

std::mutex HINTS_MU;
std::vector<std::string> HINTS;

struct Loaded {
  std::optional<wg::Api> api;
  bool opened = false;  // some candidate file was there, whether or not it could be used
};

const Loaded& loaded() {
  static const Loaded L = [] {
    std::vector<std::string> tries;
    {
      std::lock_guard lock(HINTS_MU);
      tries = HINTS;
    }
    tries.push_back("libwgpu_native.so");
    Loaded out;
    for (const std::string& p : tries)
      if ((out.api = wg::load(p))) return out;
    // Nothing usable: tell a missing library from one of another release.
    for (const std::string& p : tries) {
      if (void* lib = dlopen(p.c_str(), RTLD_LAZY | RTLD_LOCAL)) {
        dlclose(lib);
        out.opened = true;
        break;
      }
    }
    return out;
  }();
  return L;
}

}  // namespace

void add_library_hint(std::string path) {
  std::lock_guard lock(HINTS_MU);
  HINTS.push_back(std::move(path));
}

const wg::Api* api() {
  const Loaded& l = loaded();
  return l.api ? &*l.api : nullptr;
}

Library library() {
  const Loaded& l = loaded();
  return l.api ? Library::Loaded : l.opened ? Library::Unusable : Library::Missing;
}

}  // namespace vorn::device::gpu
