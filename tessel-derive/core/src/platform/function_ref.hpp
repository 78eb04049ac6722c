// A non-owning reference to something callable, for parameters that are
// called during the call only (lighter to compile than std::function).
#pragma once

#include <type_traits>
#include <utility>

namespace tessel {

template <class Signature>
class FunctionRef;

template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  // A function or a lambda without captures is held as a pointer; any other
  // callable is referred to and must outlive this reference.
  template <class F, class = std::enable_if_t<!std::is_same_v<std::remove_cvref_t<F>, FunctionRef>>>
  FunctionRef(F&& f) {
    if constexpr (std::is_convertible_v<F&&, R (*)(A...)>) {
      fn_ = f;
      call_ = [](const FunctionRef& self, A... a) -> R { return self.fn_(std::forward<A>(a)...); };
    } else {
      obj_ = const_cast<void*>(static_cast<const void*>(&f));
      call_ = [](const FunctionRef& self, A... a) -> R {
        return (*static_cast<std::remove_reference_t<F>*>(self.obj_))(std::forward<A>(a)...);
      };
    }
  }

  R operator()(A... a) const { return call_(*this, std::forward<A>(a)...); }

 private:
  union {
    R (*fn_)(A...);
    void* obj_;
  };
  R (*call_)(const FunctionRef&, A...);
};

}  // namespace tessel
