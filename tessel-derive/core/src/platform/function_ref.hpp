// A non-owning reference to something callable, for parameters that are
// called during the call only (lighter to compile than std::function).
#pragma once

#include "base.hpp"

namespace tessel {

template <class Signature>
class FunctionRef;

template <class R, class... A>
class FunctionRef<R(A...)> {
 public:
  // A function or a lambda without captures is held as a pointer; any other
  // callable is referred to and must outlive this reference.
  template <class F>
    requires(!kSame<typename RemoveCvRef<F>::type, FunctionRef>)
  FunctionRef(F&& f) {
    if constexpr (requires { static_cast<R (*)(A...)>(f); }) {
      fn_ = f;
      call_ = [](const FunctionRef& self, A... a) -> R { return self.fn_(forward<A>(a)...); };
    } else {
      obj_ = const_cast<void*>(static_cast<const void*>(&f));
      call_ = [](const FunctionRef& self, A... a) -> R {
        return (*static_cast<typename RemoveRef<F>::type*>(self.obj_))(forward<A>(a)...);
      };
    }
  }

  R operator()(A... a) const { return call_(*this, forward<A>(a)...); }

 private:
  union {
    R (*fn_)(A...);
    void* obj_;
  };
  R (*call_)(const FunctionRef&, A...);
};

}  // namespace tessel
