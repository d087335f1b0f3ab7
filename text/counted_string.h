// CountedString: a text of at most 255 single-byte characters with a fixed capacity.
// Every assignment and append is cut to the capacity, so a CountedString can never overflow;
// extensions are held with capacity 3, error texts with 80. File paths take kPathCapacity: DOS cut them
// to 66 characters, but a Linux path is often longer and a cut path names another file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class CountedString;
constexpr int kPathCapacity = 255;

class CountedString {
 public:
  static constexpr int kMaxCapacity = 255;

  explicit CountedString(int capacity = kMaxCapacity) : capacity_(ClampCapacity(capacity)) {}
  CountedString(std::string_view text, int capacity = kMaxCapacity)  // NOLINT: implicit on purpose
      : capacity_(ClampCapacity(capacity)) {
    Assign(text);
  }
  CountedString(const char* text, int capacity = kMaxCapacity)  // NOLINT: implicit on purpose
      : CountedString(std::string_view(text ? text : ""), capacity) {}
  CountedString(const std::string& text, int capacity = kMaxCapacity)  // NOLINT: implicit on purpose
      : CountedString(std::string_view(text), capacity) {}

  // Copying from another CountedString keeps this object's capacity (as a Pascal-style assignment does).
  CountedString(const CountedString&) = default;
  CountedString& operator=(const CountedString& other) {
    if (this != &other) Assign(other.view());
    return *this;
  }
  CountedString& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  CountedString& operator=(const std::string& text) {
    Assign(text);
    return *this;
  }
  CountedString& operator=(const char* text) {
    Assign(std::string_view(text ? text : ""));
    return *this;
  }

  int capacity() const { return capacity_; }
  int length() const { return length_; }
  bool empty() const { return length_ == 0; }

  // 0-based access to the characters; positions at or beyond length() read as 0.
  uint8_t operator[](int i) const { return (i >= 0 && i < length_) ? chars_[static_cast<size_t>(i)] : 0; }
  void Set(int i, uint8_t c) {
    if (i >= 0 && i < length_) chars_[static_cast<size_t>(i)] = c;
  }
  const char* data() const { return reinterpret_cast<const char*>(chars_.data()); }
  std::string_view view() const { return std::string_view(data(), static_cast<size_t>(length_)); }
  std::string str() const { return std::string(view()); }

  void Clear() { length_ = 0; }
  // Sets the length; a length beyond the capacity is cut, new characters are blanks.
  void SetLength(int n);
  void Assign(std::string_view text);
  void Append(std::string_view text);
  void Append(char c) { Append(std::string_view(&c, 1)); }
  CountedString& operator+=(std::string_view text) {
    Append(text);
    return *this;
  }
  CountedString& operator+=(const CountedString& text) {
    Append(text.view());
    return *this;
  }
  CountedString& operator+=(const char* text) {
    Append(std::string_view(text ? text : ""));
    return *this;
  }
  CountedString& operator+=(const std::string& text) {
    Append(std::string_view(text));
    return *this;
  }
  CountedString& operator+=(char c) {
    Append(c);
    return *this;
  }
  // Deletes count characters from 0-based position pos (as far as they exist).
  void Delete(int pos, int count);
  // Keeps the first n characters (n below 0 counts as 0).
  void Truncate(int n) {
    if (n < 0) n = 0;
    if (n < length_) length_ = n;
  }

  friend bool operator==(const CountedString& a, const CountedString& b) { return a.view() == b.view(); }
  friend bool operator!=(const CountedString& a, const CountedString& b) { return !(a == b); }
  friend bool operator==(const CountedString& a, std::string_view b) { return a.view() == b; }
  friend bool operator!=(const CountedString& a, std::string_view b) { return a.view() != b; }
  friend bool operator==(const CountedString& a, const char* b) { return a.view() == std::string_view(b); }
  friend bool operator!=(const CountedString& a, const char* b) { return a.view() != std::string_view(b); }
  friend bool operator==(const CountedString& a, const std::string& b) { return a.view() == b; }
  friend bool operator!=(const CountedString& a, const std::string& b) { return a.view() != b; }

 private:
  static int ClampCapacity(int c) { return c < 0 ? 0 : (c > kMaxCapacity ? kMaxCapacity : c); }
  int capacity_;
  int length_ = 0;
  std::array<uint8_t, kMaxCapacity> chars_{};
};

inline CountedString operator+(const CountedString& a, std::string_view b) {
  CountedString r(a.view());
  r.Append(b);
  return r;
}
inline CountedString operator+(const CountedString& a, const CountedString& b) { return a + b.view(); }
inline CountedString operator+(const CountedString& a, const char* b) { return a + std::string_view(b); }
inline CountedString operator+(const CountedString& a, const std::string& b) { return a + std::string_view(b); }
