#pragma once
// Managed state: one shared record per type, registered at start-up and reached by type afterwards.

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace vantu::framework {

template <class T>
std::string type_name() {
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(T).name(), nullptr, nullptr, &status);
  std::string out = status == 0 && demangled != nullptr ? demangled : typeid(T).name();
  std::free(demangled);
  return out;
}

class StateRegistry {
 public:
  // The first registration of a type wins; a later one is ignored and answers false.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mu_);
    return records_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mu_);
    auto it = records_.find(std::type_index(typeid(T)));
    if (it == records_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // A type that was never registered is a fault of the application's assembly: fatal, naming the type.
  template <class T>
  T& get() const {
    if (auto p = try_get<T>()) return *p;
    std::fprintf(stderr, "state not managed: %s\n", type_name<T>().c_str());
    std::abort();
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> records_;
};

}  // namespace vantu::framework
