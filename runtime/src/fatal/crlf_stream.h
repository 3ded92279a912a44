// An output stream that writes each line end as CR LF into another stream buffer (crash logs are text files
// in the Windows form, whatever the host).
#pragma once

#include <ostream>
#include <streambuf>

class CrlfStreambuf : public std::streambuf {
 public:
  explicit CrlfStreambuf(std::streambuf* target) : target_(target) {}

 protected:
  int_type overflow(int_type ch) override {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    if (traits_type::to_char_type(ch) == '\n' && traits_type::eq_int_type(target_->sputc('\r'), traits_type::eof())) {
      return traits_type::eof();
    }
    return target_->sputc(traits_type::to_char_type(ch));
  }
  int sync() override { return target_->pubsync(); }

 private:
  std::streambuf* target_;
};

class CrlfOstream : public std::ostream {
 public:
  explicit CrlfOstream(std::streambuf* target) : std::ostream(&buffer_), buffer_(target) {}

 private:
  CrlfStreambuf buffer_;
};
