// Weak handles between objects and components.
//
// Every object and component owns a small "life" token; a handle keeps a weak
// reference to it beside the raw pointer, so it reads as absent once the target
// has been destroyed (at the end of the frame in which it was destroyed), much
// like a generational id. The game's "none, or destroyed" checks are `if (!h)`.
#pragma once

#include <cassert>
#include <memory>
#include <type_traits>

namespace nr {

// The token an object or component holds while it lives.
class Lifetime {
  public:
    Lifetime() : token_(std::make_shared<char>(0)) {}
    Lifetime(const Lifetime&) = delete;
    Lifetime& operator=(const Lifetime&) = delete;
    std::weak_ptr<void> watch() const { return token_; }
    void end() { token_.reset(); }
    bool alive() const { return token_ != nullptr; }

  private:
    std::shared_ptr<char> token_;
};

template <class T>
class Handle {
  public:
    Handle() = default;
    Handle(std::nullptr_t) {}
    Handle(T* target) : ptr_(target) {
        if (target) life_ = target->lifetime().watch();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Handle(const Handle<U>& other) : ptr_(other.get()) {
        if (ptr_) life_ = other.watch();
    }

    T* get() const { return (ptr_ && !life_.expired()) ? ptr_ : nullptr; }
    T* operator->() const {
        T* p = get();
        assert(p && "dereferencing an absent handle");
        return p;
    }
    T& operator*() const { return *operator->(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() {
        ptr_ = nullptr;
        life_.reset();
    }
    // True when the handle once pointed somewhere (destroyed or not).
    bool wasSet() const { return ptr_ != nullptr; }
    const std::weak_ptr<void>& watch() const { return life_; }

    friend bool operator==(const Handle& a, const Handle& b) { return a.get() == b.get(); }
    friend bool operator==(const Handle& a, const T* b) { return a.get() == b; }

  private:
    T* ptr_ = nullptr;
    std::weak_ptr<void> life_;
};

}  // namespace nr
