// The evaluator's pools: objects taken and given back in stack order, so
// that temporaries and scratch lists of an evaluation are made once and
// reused. Internal to the expression subsystem.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace zam::expr {

// Objects taken and given back in stack order. The first N live inside the
// pool itself, so a short-lived evaluator needs no heap for ordinary texts;
// more are made on the heap as needed. Objects are made once and reused.
template <class T, size_t N>
class StackPool {
 public:
  StackPool() = default;
  StackPool(const StackPool&) = delete;
  StackPool& operator=(const StackPool&) = delete;
  ~StackPool() {
    for (size_t i = 0; i < made_ && i < N; ++i) Inline(i)->~T();
  }
  T& Take() {
    if (used_ == made_) {
      if (made_ < N) new (storage_[made_]) T();
      else heap_.push_back(std::make_unique<T>());
      ++made_;
    }
    return At(used_++);
  }
  T& Top() { return At(used_ - 1); }
  void Give() { --used_; }

 private:
  T* Inline(size_t i) { return std::launder(reinterpret_cast<T*>(storage_[i])); }
  T& At(size_t i) { return i < N ? *Inline(i) : *heap_[i - N]; }

  alignas(T) unsigned char storage_[N][sizeof(T)];
  std::vector<std::unique_ptr<T>> heap_;
  size_t made_ = 0;
  size_t used_ = 0;
};

}  // namespace zam::expr
