//! The crossing into the C++ core of `tessel-derive`, which is its only user.
//!
//! A crate of its own beside the proc-macro crate, so that the compiler builds this
//! code while the core's build script runs, rather than after it.
//!
//! The compiler's token streams are flattened into one input buffer, the core is
//! called once through `tessel_core_expand`, and the compiler's tokens are rebuilt
//! from the operations of its output buffer (both formats are described in
//! `tessel-derive/core/src/platform/bridge.hpp`). Tokens that the core hands back unchanged are
//! the compiler's own trees; runs of four or more new call-site tokens arrive as
//! text and are lexed by the compiler in one call (which costs it less than taking
//! the trees one by one), other new tokens are built one by one. Every failure,
//! including a panic, becomes `compile_error!("internal error in tessel-derive: ...")`
//! at the call site.
//!
//! Each method of `proc_macro` that reaches the compiler costs a round trip, so the
//! code keeps to the ones that are needed: `TokenStream::into_iter` and
//! `Group::stream` (a clone) per input group, `TokenStream::from_str` per text run,
//! `Literal::from_str` per literal other than an integer or a plain string, one `from_iter` per
//! rebuilt level, a clone per group handed back more than once and the drop of each
//! group handle that is not handed back. Spans, identifiers and punctuation are
//! plain values on this side of the bridge.

extern crate proc_macro;

use std::ffi::c_int;
use std::fmt::Display;
use std::io::Write;
use std::panic::{self, AssertUnwindSafe};
use std::str::FromStr;
use std::{mem, ptr, slice};

use proc_macro::{token_stream, Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// The exported macros, numbered in table order as the core knows them.
#[derive(Clone, Copy)]
#[repr(u32)]
pub enum Macro {
    UleDerive = 0,
    VarUleDerive = 1,
    MakeUle = 2,
    MakeVarule = 3,
    HelperDerive = 4,
    HelperSkipDerive = 5,
    HelperFormat = 6,
}

extern "C" {
    fn tessel_core_expand(
        macro_id: u32,
        input: *const u8,
        input_len: usize,
        output: *mut *mut u8,
        output_len: *mut usize,
    ) -> c_int;
    fn tessel_core_free(output: *mut u8, len: usize);
}

const TAG_IDENT: u8 = 0;
const TAG_PUNCT: u8 = 1;
const TAG_LITERAL: u8 = 2;
const TAG_OPEN: u8 = 3;
const TAG_CLOSE: u8 = 4;

const OP_ORIG: u8 = 0;
const OP_TEXT: u8 = 1;
const OP_IDENT: u8 = 2;
const OP_PUNCT: u8 = 3;
const OP_LITERAL: u8 = 4;
const OP_OPEN: u8 = 5;
const OP_CLOSE: u8 = 6;
const OP_COPY: u8 = 7;

/// Runs one macro; never panics and never fails: errors come back as compile errors.
#[must_use]
pub fn expand(which: Macro, attr: TokenStream, item: TokenStream) -> TokenStream {
    match panic::catch_unwind(AssertUnwindSafe(|| run(which, attr, item))) {
        Ok(Ok(tokens)) => tokens,
        Ok(Err(what)) => internal_error(&what),
        Err(payload) => internal_error(&panic_message(payload.as_ref())),
    }
}

fn run(which: Macro, attr: TokenStream, item: TokenStream) -> Result<TokenStream, String> {
    let mut input = Input::flatten(item, attr)?;
    let output = CoreOutput::call(which, &input.bytes)?;
    rebuild(output.bytes(), &mut input)
}

fn internal_error(what: &str) -> TokenStream {
    let span = Span::call_site();
    let punct = |ch, spacing| TokenTree::Punct(Punct::new(ch, spacing));
    let ident = |name| TokenTree::Ident(Ident::new(name, span));
    let mut message = Literal::string(&format!("internal error in tessel-derive: {what}"));
    message.set_span(span);
    let body = Group::new(Delimiter::Brace, TokenStream::from(TokenTree::Literal(message)));
    let trees = [
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        ident("core"),
        punct(':', Spacing::Joint),
        punct(':', Spacing::Alone),
        ident("compile_error"),
        punct('!', Spacing::Alone),
        TokenTree::Group(body),
    ];
    trees.into_iter().collect()
}

fn panic_message(payload: &(dyn std::any::Any + Send)) -> String {
    let text = payload
        .downcast_ref::<&str>()
        .copied()
        .or_else(|| payload.downcast_ref::<String>().map(String::as_str));
    match text {
        Some(text) => format!("panic: {text}"),
        None => "panic".to_owned(),
    }
}

/// The flattened input and what is needed to rebuild tokens from the answer.
struct Input {
    bytes: Vec<u8>,
    /// Index 0 is the call site; index i + 1 is the span of token i.
    spans: Vec<Span>,
    /// The compiler's tree of each token (none for a Close).
    originals: Vec<Option<TokenTree>>,
}

impl Input {
    fn flatten(item: TokenStream, attr: TokenStream) -> Result<Input, String> {
        let mut input = Input {
            bytes: vec![0; 4],
            spans: vec![Span::call_site()],
            originals: Vec::new(),
        };
        input.section(item)?;
        let item_len = len_u32(input.bytes.len() - 4)?;
        input.bytes[..4].copy_from_slice(&item_len.to_le_bytes());
        input.section(attr)?;
        len_u32(input.originals.len())?;
        Ok(input)
    }

    /// Writes the tokens of one stream in pre-order, without recursion.
    fn section(&mut self, stream: TokenStream) -> Result<(), String> {
        // Each level: its remaining trees and the span of its closing delimiter.
        let mut levels: Vec<(token_stream::IntoIter, Option<Span>)> = vec![(stream.into_iter(), None)];
        while let Some(level) = levels.last_mut() {
            let Some(tree) = level.0.next() else {
                if let Some((_, Some(close))) = levels.pop() {
                    self.bytes.push(TAG_CLOSE);
                    self.spans.push(close);
                    self.originals.push(None);
                }
                continue;
            };
            match &tree {
                TokenTree::Group(group) => {
                    self.bytes.extend([TAG_OPEN, delimiter_code(group.delimiter())]);
                    levels.push((group.stream().into_iter(), Some(group.span_close())));
                }
                TokenTree::Ident(ident) => {
                    self.bytes.push(TAG_IDENT);
                    self.display(ident)?;
                }
                TokenTree::Punct(punct) => {
                    let ch = u8::try_from(punct.as_char()).map_err(|_| "non-ASCII punctuation".to_owned())?;
                    self.bytes
                        .extend([TAG_PUNCT, ch, u8::from(punct.spacing() == Spacing::Joint)]);
                }
                TokenTree::Literal(literal) => {
                    self.bytes.push(TAG_LITERAL);
                    self.display(literal)?;
                }
            }
            self.spans.push(tree.span());
            self.originals.push(Some(tree));
        }
        Ok(())
    }

    /// Writes a token's text straight into the buffer, its length in front.
    fn display(&mut self, token: &dyn Display) -> Result<(), String> {
        let at = self.bytes.len();
        self.bytes.extend([0; 4]);
        write!(self.bytes, "{token}").map_err(|e| e.to_string())?;
        let len = len_u32(self.bytes.len() - at - 4)?;
        self.bytes[at..at + 4].copy_from_slice(&len.to_le_bytes());
        Ok(())
    }
}

fn len_u32(len: usize) -> Result<u32, String> {
    u32::try_from(len).map_err(|_| "the input is too large".to_owned())
}

fn delimiter_code(delimiter: Delimiter) -> u8 {
    match delimiter {
        Delimiter::Parenthesis => 0,
        Delimiter::Brace => 1,
        Delimiter::Bracket => 2,
        Delimiter::None => 3,
    }
}

/// The core's output buffer, freed by the core when dropped.
struct CoreOutput {
    ptr: *mut u8,
    len: usize,
}

impl CoreOutput {
    fn call(which: Macro, input: &[u8]) -> Result<CoreOutput, String> {
        let mut out = CoreOutput {
            ptr: ptr::null_mut(),
            len: 0,
        };
        // SAFETY: `input` is valid for reads of `input.len()` bytes during the call,
        // and the two out-pointers are valid for writes. The core catches every
        // exception, so nothing unwinds across the boundary.
        let code = unsafe {
            tessel_core_expand(
                which as u32,
                input.as_ptr(),
                input.len(),
                &raw mut out.ptr,
                &raw mut out.len,
            )
        };
        if code != 0 || out.ptr.is_null() {
            return Err("the core ran out of memory while reporting an error".to_owned());
        }
        Ok(out)
    }

    fn bytes(&self) -> &[u8] {
        // SAFETY: on success the core hands over a buffer of `len` initialised bytes
        // that stays valid until `tessel_core_free`, which only `drop` calls.
        unsafe { slice::from_raw_parts(self.ptr, self.len) }
    }
}

impl Drop for CoreOutput {
    fn drop(&mut self) {
        // SAFETY: the pointer came from `tessel_core_expand` (or is null, which the
        // core ignores) and is freed once.
        unsafe { tessel_core_free(self.ptr, self.len) }
    }
}

/// Reads the output buffer. The core checks what it writes, so a fault here is a
/// bug; the shim is built without optimisation in users' dev builds, so the reads
/// are plain indexing, and an index out of range (a truncated buffer) panics,
/// which `expand` turns into the internal error.
struct OpReader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

impl<'a> OpReader<'a> {
    fn done(&self) -> bool {
        self.pos >= self.bytes.len()
    }

    fn u8(&mut self) -> u8 {
        let value = self.bytes[self.pos];
        self.pos += 1;
        value
    }

    fn u32(&mut self) -> usize {
        let b = &self.bytes[self.pos..self.pos + 4];
        self.pos += 4;
        (b[0] as usize) | (b[1] as usize) << 8 | (b[2] as usize) << 16 | (b[3] as usize) << 24
    }

    fn text(&mut self) -> Result<&'a str, String> {
        let len = self.u32();
        let head = &self.bytes[self.pos..self.pos + len];
        self.pos += len;
        std::str::from_utf8(head).map_err(|_| "output text is not UTF-8".to_owned())
    }

    fn span(&mut self, input: &Input) -> Span {
        input.spans[self.u32()]
    }

    fn spacing(&mut self) -> Spacing {
        match self.u8() {
            0 => Spacing::Alone,
            1 => Spacing::Joint,
            other => panic!("invalid spacing {other}"),
        }
    }

    fn delimiter(&mut self) -> Delimiter {
        match self.u8() {
            0 => Delimiter::Parenthesis,
            1 => Delimiter::Brace,
            2 => Delimiter::Bracket,
            3 => Delimiter::None,
            other => panic!("invalid delimiter {other}"),
        }
    }
}

/// Builds an identifier. The core has checked ASCII identifiers (a bad one
/// would only make `Ident::new` panic, which `expand` catches); identifiers
/// beyond ASCII go through the compiler's lexer, which applies the Unicode rules.
fn make_ident(text: &str, span: Span) -> Result<Ident, String> {
    if text.is_ascii() {
        return Ok(match text.strip_prefix("r#") {
            Some(name) => Ident::new_raw(name, span),
            None => Ident::new(text, span),
        });
    }
    let lexed = TokenStream::from_str(text).map_err(|e| format!("invalid identifier `{text}`: {e}"))?;
    let mut trees = lexed.into_iter();
    match (trees.next(), trees.next()) {
        (Some(TokenTree::Ident(mut ident)), None) => {
            ident.set_span(span);
            Ok(ident)
        }
        _ => Err(format!("invalid identifier `{text}`")),
    }
}

/// Builds a literal. Integers and plain strings, the literals that generated
/// code is made of, are built on this side of the bridge; any other literal
/// is lexed by the compiler, which costs a call.
fn make_literal(text: &str) -> Result<Literal, String> {
    if let Some(literal) = integer_literal(text).or_else(|| plain_string_literal(text)) {
        return Ok(literal);
    }
    Literal::from_str(text).map_err(|e| format!("invalid literal `{text}`: {e}"))
}

/// `123` or `123u8` (any integer suffix), when the value fits its type.
fn integer_literal(text: &str) -> Option<Literal> {
    let digits = text.bytes().take_while(u8::is_ascii_digit).count();
    if digits == 0 || (digits > 1 && text.starts_with('0')) {
        return None;
    }
    let (number, suffix) = text.split_at(digits);
    Some(match suffix {
        "" => Literal::u128_unsuffixed(number.parse().ok()?),
        "u8" => Literal::u8_suffixed(number.parse().ok()?),
        "u16" => Literal::u16_suffixed(number.parse().ok()?),
        "u32" => Literal::u32_suffixed(number.parse().ok()?),
        "u64" => Literal::u64_suffixed(number.parse().ok()?),
        "u128" => Literal::u128_suffixed(number.parse().ok()?),
        "usize" => Literal::usize_suffixed(number.parse().ok()?),
        "i8" => Literal::i8_suffixed(number.parse().ok()?),
        "i16" => Literal::i16_suffixed(number.parse().ok()?),
        "i32" => Literal::i32_suffixed(number.parse().ok()?),
        "i64" => Literal::i64_suffixed(number.parse().ok()?),
        "i128" => Literal::i128_suffixed(number.parse().ok()?),
        "isize" => Literal::isize_suffixed(number.parse().ok()?),
        _ => return None,
    })
}

/// `"..."` holding printable ASCII other than `"` and `\`, which
/// `Literal::string` writes back unchanged.
fn plain_string_literal(text: &str) -> Option<Literal> {
    let inner = text.strip_prefix('"')?.strip_suffix('"')?;
    let plain = inner
        .bytes()
        .all(|b| (b' '..=b'~').contains(&b) && b != b'"' && b != b'\\');
    plain.then(|| Literal::string(inner))
}

/// The trees of one level being rebuilt. Consecutive trees are gathered so that
/// the level becomes one stream with as few compiler calls as possible.
struct Level {
    delimiter: Delimiter,
    span: Span,
    trees: Vec<TokenTree>,
    streams: Vec<TokenStream>,
}

impl Level {
    fn new(delimiter: Delimiter, span: Span) -> Level {
        Level {
            delimiter,
            span,
            trees: Vec::new(),
            streams: Vec::new(),
        }
    }

    fn push_stream(&mut self, stream: TokenStream) {
        if !self.trees.is_empty() {
            self.streams.push(mem::take(&mut self.trees).into_iter().collect());
        }
        self.streams.push(stream);
    }

    fn finish(mut self) -> TokenStream {
        if self.streams.is_empty() {
            return self.trees.into_iter().collect();
        }
        if !self.trees.is_empty() {
            self.streams.push(self.trees.into_iter().collect());
        }
        self.streams.into_iter().collect()
    }
}

/// Reads the output buffer and builds the compiler's stream in one pass,
/// without recursion. On a fault, what was built so far is dropped.
fn rebuild(bytes: &[u8], input: &mut Input) -> Result<TokenStream, String> {
    let mut reader = OpReader { bytes, pos: 0 };
    let mut levels = vec![Level::new(Delimiter::None, Span::call_site())];
    while !reader.done() {
        let op = reader.u8();
        let level = levels.last_mut().ok_or("unbalanced output")?;
        match op {
            OP_ORIG | OP_COPY => {
                let index = reader.u32();
                let original = &mut input.originals[index];
                let tree = if op == OP_ORIG {
                    original.take()
                } else {
                    original.clone()
                };
                level
                    .trees
                    .push(tree.ok_or_else(|| format!("no token tree {index} to hand back"))?);
            }
            OP_TEXT => {
                let text = reader.text()?;
                let stream = TokenStream::from_str(text).map_err(|e| format!("the core's text does not lex: {e}"))?;
                level.push_stream(stream);
            }
            OP_IDENT => {
                let span = reader.span(input);
                level.trees.push(TokenTree::Ident(make_ident(reader.text()?, span)?));
            }
            OP_PUNCT => {
                let ch = char::from(reader.u8());
                let spacing = reader.spacing();
                let span = reader.span(input);
                // `Punct::new` panics on a character that is no punctuation; the core
                // sends none, and `expand` would catch it.
                let mut punct = Punct::new(ch, spacing);
                punct.set_span(span);
                level.trees.push(TokenTree::Punct(punct));
            }
            OP_LITERAL => {
                let span = reader.span(input);
                let mut literal = make_literal(reader.text()?)?;
                literal.set_span(span);
                level.trees.push(TokenTree::Literal(literal));
            }
            OP_OPEN => {
                let delimiter = reader.delimiter();
                let span = reader.span(input);
                levels.push(Level::new(delimiter, span));
            }
            OP_CLOSE => {
                if levels.len() < 2 {
                    return Err("unbalanced output".to_owned());
                }
                let done = levels.pop().ok_or("unbalanced output")?;
                let (delimiter, span) = (done.delimiter, done.span);
                let mut group = Group::new(delimiter, done.finish());
                group.set_span(span);
                levels
                    .last_mut()
                    .ok_or("unbalanced output")?
                    .trees
                    .push(TokenTree::Group(group));
            }
            other => return Err(format!("unknown output operation {other}")),
        }
    }
    match (levels.pop(), levels.is_empty()) {
        (Some(root), true) => Ok(root.finish()),
        _ => Err("unbalanced output".to_owned()),
    }
}
