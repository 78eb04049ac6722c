#include "tokens.hpp"

#include "errors.hpp"

namespace tessel {

Token make_ident(std::string_view text, SpanId span) {
  Token t;
  t.kind = Kind::Ident;
  t.text = std::string(text);
  t.span = span;
  return t;
}

Token make_punct(char ch, Spacing spacing, SpanId span) {
  Token t;
  t.kind = Kind::Punct;
  t.ch = ch;
  t.spacing = spacing;
  t.span = span;
  return t;
}

Token make_literal(std::string_view text, SpanId span) {
  Token t;
  t.kind = Kind::Literal;
  t.text = std::string(text);
  t.span = span;
  return t;
}

void TokenStream::push_op(std::string_view op, SpanId span) {
  for (std::size_t i = 0; i < op.size(); ++i) {
    push_punct(op[i], i + 1 < op.size() ? Spacing::Joint : Spacing::Alone, span);
  }
}

std::size_t TokenStream::open(Delim d, SpanId span) {
  Token t;
  t.kind = Kind::Open;
  t.delim = d;
  t.span = span;
  toks_.push_back(std::move(t));
  return toks_.size() - 1;
}

void TokenStream::close(std::size_t handle, SpanId close_span) {
  if (handle >= toks_.size() || toks_[handle].kind != Kind::Open) {
    throw InternalError("TokenStream::close without a matching open");
  }
  Token t;
  t.kind = Kind::Close;
  t.delim = toks_[handle].delim;
  t.span = close_span;
  toks_[handle].skip = static_cast<std::uint32_t>(toks_.size() - handle);
  toks_.push_back(std::move(t));
}

void TokenStream::append(TokenStream&& other) {
  if (toks_.empty()) {
    toks_ = std::move(other.toks_);
    return;
  }
  if (other.toks_.size() > toks_.size() && other.toks_.capacity() - other.toks_.size() >= toks_.size()) {
    // The larger stream has room: shift it in place rather than move it into
    // a new buffer (large expansions append a large body to a small head).
    other.toks_.insert(other.toks_.begin(), std::make_move_iterator(toks_.begin()),
                       std::make_move_iterator(toks_.end()));
    toks_ = std::move(other.toks_);
    return;
  }
  toks_.insert(toks_.end(), std::make_move_iterator(other.toks_.begin()),
               std::make_move_iterator(other.toks_.end()));
}

void TokenStream::append(const TokenStream& other, std::size_t from, std::size_t to) {
  if (from > to || to > other.size()) throw InternalError("TokenStream::append out of range");
  toks_.insert(toks_.end(), other.toks_.begin() + static_cast<std::ptrdiff_t>(from),
               other.toks_.begin() + static_cast<std::ptrdiff_t>(to));
}

bool TokenStream::balanced() const {
  std::vector<std::size_t> open_at;
  for (std::size_t i = 0; i < toks_.size(); ++i) {
    const Token& t = toks_[i];
    if (t.kind == Kind::Open) {
      open_at.push_back(i);
    } else if (t.kind == Kind::Close) {
      if (open_at.empty()) return false;
      const std::size_t o = open_at.back();
      open_at.pop_back();
      if (toks_[o].delim != t.delim || toks_[o].skip != i - o) return false;
    }
  }
  return open_at.empty();
}

}  // namespace tessel
