#pragma once
// One visitor from several lambdas, for std::visit over the setup program's
// result and message variants.

namespace avrel::setup {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace avrel::setup
