#pragma once

// One visitor made of several lambdas, for `std::visit`.

namespace vesk::util {

template <typename... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace vesk::util
