// One array of the character weights' look-up: either built by the program
// (its own vector, which the building code changes like a vector) or used
// as the program holds it, laid out at build time (a view of read-only
// memory that is never copied, so that only the pages a sort reads are
// touched). Reading goes through one pointer in both cases.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace mirvo {

template <typename T>
class LookupTable {
 public:
  LookupTable() = default;
  LookupTable(const LookupTable& other) : owned_(other.owned_) { adopt(other); }
  LookupTable(LookupTable&& other) noexcept : owned_(std::move(other.owned_)) { adopt(other); }
  LookupTable& operator=(const LookupTable& other) {
    if (this != &other) {
      owned_ = other.owned_;
      adopt(other);
    }
    return *this;
  }
  LookupTable& operator=(LookupTable&& other) noexcept {
    owned_ = std::move(other.owned_);
    adopt(other);
    return *this;
  }
  LookupTable& operator=(const std::vector<T>& values) {
    owned_ = values;
    return refresh();
  }

  // Uses `stored` as it stands; it must outlive the table.
  static LookupTable viewOf(std::span<const T> stored) {
    LookupTable table;
    table.data_ = stored.data();
    table.size_ = stored.size();
    table.viewed_ = true;
    return table;
  }

  const T& operator[](std::size_t i) const { return data_[i]; }
  const T* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

  // The building code's vector; only a table the program builds has one.
  T& operator[](std::size_t i) { return owned_[i]; }
  T* begin() { return owned_.data(); }
  T* end() { return owned_.data() + owned_.size(); }
  void assign(std::size_t count, const T& value) {
    owned_.assign(count, value);
    refresh();
  }
  void push_back(const T& value) {
    owned_.push_back(value);
    refresh();
  }
  void clear() {
    owned_.clear();
    refresh();
  }

 private:
  LookupTable& refresh() {
    data_ = owned_.data();
    size_ = owned_.size();
    viewed_ = false;
    return *this;
  }
  void adopt(const LookupTable& other) {
    if (other.viewed_) {
      data_ = other.data_;
      size_ = other.size_;
      viewed_ = true;
    } else {
      refresh();
    }
  }

  std::vector<T> owned_;
  const T* data_ = nullptr;
  std::size_t size_ = 0;
  bool viewed_ = false;
};

}  // namespace mirvo
