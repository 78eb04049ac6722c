//! The crossing into the C++ core of `tessel-derive`, which is its only user.
//!
//! A crate of its own beside the proc-macro crate, so that the compiler builds this
//! code while the core's build script runs, rather than after it.
//!
//! The compiler's token streams are flattened into one input buffer, the core is
//! called once through `tessel_core_expand`, and the compiler's tokens are rebuilt
//! from the operations of its output buffer (both formats are described in
//! `tessel-derive/core/src/platform/bridge.hpp`). Tokens that the core hands back unchanged are
//! the compiler's own trees; runs of eight or more new call-site tokens arrive as
//! text and are lexed by the compiler in one call (which costs it less than taking
//! the trees one by one), other new tokens are built one by one. Every failure,
//! including a panic, becomes `compile_error!("internal error in tessel-derive: ...")`
//! at the call site.
//!
//! Each method of `proc_macro` that reaches the compiler costs a round trip, so the
//! code keeps to the ones that are needed: `TokenStream::into_iter` and
//! `Group::stream` (a clone) per input group, `TokenStream::from_str` per text run,
//! `Literal::from_str` per literal other than an unsuffixed, `u8` or `usize` integer
//! or a plain string, one call per run of trees (appended in place to the text
//! before it, if any), one to join the pieces of a level that mixes text with
//! trees, a clone per group handed back more than once and the drop of each group
//! handle that is not handed back. Spans, identifiers and punctuation are plain
//! values on this side of the bridge.
//!
//! The shim is built without optimisation in users' dev builds, so the loops over
//! tokens use plain pushes, slice indexing and `match` rather than iterator
//! adapters, closures and `?`, each of which is a function call at `-O0`.

extern crate proc_macro;

use std::ffi::c_int;
use std::fmt::{self, Display};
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
    let message = Literal::string(&format!("internal error in tessel-derive: {what}"));
    // Lexed tokens get the call site's span; the text always lexes.
    match TokenStream::from_str(&format!("::core::compile_error! {{ {message} }}")) {
        Ok(tokens) => tokens,
        Err(_) => TokenStream::new(),
    }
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
            bytes: Vec::with_capacity(1024),
            spans: Vec::with_capacity(128),
            originals: Vec::with_capacity(128),
        };
        input.bytes.extend_from_slice(&[0; 4]);
        input.spans.push(Span::call_site());
        input.section(item)?;
        let item_len = len_u32(input.bytes.len() - 4)?;
        input.bytes[..4].copy_from_slice(&item_len.to_le_bytes());
        input.section(attr)?;
        len_u32(input.bytes.len())?;
        len_u32(input.originals.len())?;
        Ok(input)
    }

    /// Writes the tokens of one stream in pre-order, without recursion.
    fn section(&mut self, stream: TokenStream) -> Result<(), String> {
        // The trees left in each enclosing level, with the span of its closing
        // delimiter; the innermost level is `trees`.
        let mut outer: Vec<(token_stream::IntoIter, Span)> = Vec::new();
        let mut trees = stream.into_iter();
        loop {
            let Some(tree) = trees.next() else {
                let Some((rest, close)) = outer.pop() else { return Ok(()) };
                trees = rest;
                self.bytes.push(TAG_CLOSE);
                self.spans.push(close);
                self.originals.push(None);
                continue;
            };
            match &tree {
                TokenTree::Group(group) => {
                    self.bytes.push(TAG_OPEN);
                    self.bytes.push(delimiter_code(group.delimiter()));
                    let inner = group.stream().into_iter();
                    outer.push((mem::replace(&mut trees, inner), group.span_close()));
                }
                TokenTree::Ident(ident) => {
                    self.bytes.push(TAG_IDENT);
                    self.display(ident);
                }
                TokenTree::Punct(punct) => {
                    let ch = punct.as_char();
                    if !ch.is_ascii() {
                        return Err("non-ASCII punctuation".to_owned());
                    }
                    self.bytes.push(TAG_PUNCT);
                    self.bytes.push(ch as u8);
                    self.bytes.push(u8::from(punct.spacing() == Spacing::Joint));
                }
                TokenTree::Literal(literal) => {
                    self.bytes.push(TAG_LITERAL);
                    self.display(literal);
                }
            }
            self.spans.push(tree.span());
            self.originals.push(Some(tree));
        }
    }

    /// Writes a token's text straight into the buffer, its length in front (the
    /// length of the whole buffer is checked at the end, which bounds this one).
    fn display(&mut self, token: &dyn Display) {
        let at = self.bytes.len();
        // Four pushes cost less than one `extend_from_slice` unoptimised.
        self.bytes.push(0);
        self.bytes.push(0);
        self.bytes.push(0);
        self.bytes.push(0);
        // The sink never fails, nor do the compiler's tokens when displayed.
        match fmt::write(&mut Sink(&mut self.bytes), format_args!("{token}")) {
            Ok(()) => {}
            Err(e) => panic!("a token could not be written: {e}"),
        }
        #[allow(clippy::cast_possible_truncation)]
        let len = (self.bytes.len() - at - 4) as u32;
        self.bytes[at..at + 4].copy_from_slice(&len.to_le_bytes());
    }
}

/// Formats into the input buffer (lighter than `io::Write` for `Vec<u8>`).
struct Sink<'a>(&'a mut Vec<u8>);

impl fmt::Write for Sink<'_> {
    fn write_str(&mut self, text: &str) -> fmt::Result {
        // Unoptimised, `extend_from_slice` costs as much as a dozen pushes, and
        // most token texts are shorter.
        let bytes = text.as_bytes();
        if bytes.len() > 12 {
            self.0.extend_from_slice(bytes);
            return Ok(());
        }
        let mut i = 0;
        while i < bytes.len() {
            self.0.push(bytes[i]);
            i += 1;
        }
        Ok(())
    }
}

fn len_u32(len: usize) -> Result<u32, String> {
    match u32::try_from(len) {
        Ok(len) => Ok(len),
        Err(_) => Err("the input is too large".to_owned()),
    }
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
/// bug; the reads are plain slice indexing, and an index out of range (a
/// truncated buffer) or text that is not UTF-8 panics, which `expand` turns into
/// the internal error. The readers are inlined even unoptimised, where each call
/// would cost more than the read.
struct OpReader<'a> {
    bytes: &'a [u8],
    pos: usize,
}

#[allow(clippy::inline_always)]
impl<'a> OpReader<'a> {
    #[inline(always)]
    fn u8(&mut self) -> u8 {
        let value = self.bytes[self.pos];
        self.pos += 1;
        value
    }

    #[inline(always)]
    fn u32(&mut self) -> usize {
        let (b, at) = (self.bytes, self.pos);
        self.pos += 4;
        (b[at] as usize) | (b[at + 1] as usize) << 8 | (b[at + 2] as usize) << 16 | (b[at + 3] as usize) << 24
    }

    #[inline(always)]
    fn text(&mut self) -> &'a str {
        let len = self.u32();
        let head = &self.bytes[self.pos..self.pos + len];
        self.pos += len;
        // `from_utf8` is not instantiated here: the call runs std's optimised copy.
        match std::str::from_utf8(head) {
            Ok(text) => text,
            Err(e) => panic!("output text is not UTF-8: {e}"),
        }
    }

    #[inline(always)]
    fn spacing(&mut self) -> Spacing {
        match self.u8() {
            0 => Spacing::Alone,
            1 => Spacing::Joint,
            other => panic!("invalid spacing {other}"),
        }
    }

    #[inline(always)]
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

/// Builds an identifier. `Ident::new` checks ASCII identifiers itself and hands
/// others to the compiler, which applies the Unicode rules (and normalises them
/// as its lexer does); an invalid one makes it panic, which `expand` catches.
#[allow(clippy::inline_always)]
#[inline(always)]
fn make_ident(text: &str, span: Span) -> Ident {
    let bytes = text.as_bytes();
    if bytes.len() > 2 && bytes[0] == b'r' && bytes[1] == b'#' {
        return Ident::new_raw(&text[2..], span);
    }
    Ident::new(text, span)
}

/// Builds a literal. Unsuffixed, `u8` and `usize` integers and plain strings,
/// the literals that generated code is made of, are built on this side of the
/// bridge; any other literal is lexed by the compiler, which costs a call.
fn make_literal(text: &str) -> Result<Literal, String> {
    if let Some(literal) = integer_literal(text) {
        return Ok(literal);
    }
    if let Some(literal) = plain_string_literal(text) {
        return Ok(literal);
    }
    match Literal::from_str(text) {
        Ok(literal) => Ok(literal),
        Err(e) => Err(format!("invalid literal `{text}`: {e}")),
    }
}

/// `123`, `123u8` or `123usize`, when the value fits its type.
fn integer_literal(text: &str) -> Option<Literal> {
    let bytes = text.as_bytes();
    let mut value: u128 = 0;
    let mut digits = 0;
    while digits < bytes.len() && bytes[digits].is_ascii_digit() {
        value = value.checked_mul(10)?.checked_add(u128::from(bytes[digits] - b'0'))?;
        digits += 1;
    }
    if digits == 0 || (digits > 1 && bytes[0] == b'0') {
        return None;
    }
    // Each arm checks the range, so the casts keep the value.
    #[allow(clippy::cast_possible_truncation)]
    let literal = match &text[digits..] {
        "" => Literal::u128_unsuffixed(value),
        "u8" if value <= u128::from(u8::MAX) => Literal::u8_suffixed(value as u8),
        "usize" if value <= usize::MAX as u128 => Literal::usize_suffixed(value as usize),
        _ => return None,
    };
    Some(literal)
}

/// `"..."` holding printable ASCII other than `"` and `\`, which
/// `Literal::string` writes back unchanged.
fn plain_string_literal(text: &str) -> Option<Literal> {
    let bytes = text.as_bytes();
    if bytes.len() < 2 || bytes[0] != b'"' || bytes[bytes.len() - 1] != b'"' {
        return None;
    }
    let mut i = 1;
    while i < bytes.len() - 1 {
        match bytes[i] {
            b'"' | b'\\' => return None,
            b' '..=b'~' => i += 1,
            _ => return None,
        }
    }
    Some(Literal::string(&text[1..text.len() - 1]))
}

/// A group being rebuilt: its delimiter and span, and where its trees and
/// streams start in the stacks that `rebuild` shares between all levels.
struct Level {
    delimiter: Delimiter,
    span: Span,
    trees: usize,
    streams: usize,
}

/// Reads the output buffer and builds the compiler's stream in one pass,
/// without recursion. The trees of every open level sit on one stack, so a
/// level costs no allocation of its own; a level that mixes text with trees
/// gathers its pieces as streams, joined by one call when it closes. On a
/// fault, what was built so far is dropped.
fn rebuild(bytes: &[u8], input: &mut Input) -> Result<TokenStream, String> {
    let spans: &[Span] = &input.spans;
    let originals: &mut [Option<TokenTree>] = &mut input.originals;
    let mut reader = OpReader { bytes, pos: 0 };
    let mut trees: Vec<TokenTree> = Vec::with_capacity(256);
    let mut streams: Vec<TokenStream> = Vec::new();
    let mut outer: Vec<Level> = Vec::new();
    let mut level = Level {
        delimiter: Delimiter::None,
        span: spans[0],
        trees: 0,
        streams: 0,
    };
    while reader.pos < bytes.len() {
        match reader.u8() {
            OP_ORIG => {
                let index = reader.u32();
                let Some(tree) = originals[index].take() else {
                    return Err(format!("no token tree {index} to hand back"));
                };
                trees.push(tree);
            }
            OP_COPY => {
                let index = reader.u32();
                let Some(tree) = &originals[index] else {
                    return Err(format!("no token tree {index} to hand back"));
                };
                trees.push(tree.clone());
            }
            OP_TEXT => {
                let text = reader.text();
                let stream = match TokenStream::from_str(text) {
                    Ok(stream) => stream,
                    Err(e) => return Err(format!("the core's text does not lex: {e}")),
                };
                gather(&level, &mut trees, &mut streams);
                streams.push(stream);
            }
            OP_IDENT => {
                let span = spans[reader.u32()];
                let ident = make_ident(reader.text(), span);
                trees.push(TokenTree::Ident(ident));
            }
            OP_PUNCT => {
                let ch = char::from(reader.u8());
                let spacing = reader.spacing();
                // `Punct::new` panics on a character that is no punctuation; the core
                // sends none, and `expand` would catch it.
                let mut punct = Punct::new(ch, spacing);
                punct.set_span(spans[reader.u32()]);
                trees.push(TokenTree::Punct(punct));
            }
            OP_LITERAL => {
                let span = spans[reader.u32()];
                let mut literal = make_literal(reader.text())?;
                literal.set_span(span);
                trees.push(TokenTree::Literal(literal));
            }
            OP_OPEN => {
                let delimiter = reader.delimiter();
                let span = spans[reader.u32()];
                let inner = Level {
                    delimiter,
                    span,
                    trees: trees.len(),
                    streams: streams.len(),
                };
                outer.push(mem::replace(&mut level, inner));
            }
            OP_CLOSE => {
                let Some(parent) = outer.pop() else {
                    return Err("unbalanced output".to_owned());
                };
                let done = mem::replace(&mut level, parent);
                let mut group = Group::new(done.delimiter, finish(&done, &mut trees, &mut streams));
                group.set_span(done.span);
                trees.push(TokenTree::Group(group));
            }
            other => return Err(format!("unknown output operation {other}")),
        }
    }
    if !outer.is_empty() {
        return Err("unbalanced output".to_owned());
    }
    Ok(finish(&level, &mut trees, &mut streams))
}

/// Turns the trees gathered since the level's last text into a stream piece:
/// appended in place to that text's stream when there is one (the same one
/// call as a stream of their own, and one piece fewer to join later).
fn gather(level: &Level, trees: &mut Vec<TokenTree>, streams: &mut Vec<TokenStream>) {
    if trees.len() == level.trees {
        return;
    }
    if streams.len() > level.streams {
        if let Some(last) = streams.last_mut() {
            last.extend(trees.drain(level.trees..));
            return;
        }
    }
    streams.push(trees.drain(level.trees..).collect());
}

/// The stream of a level that ends: its trees in one call, or, when it holds
/// text, its pieces joined in one call onto the first, which the compiler
/// then extends in place instead of copying.
fn finish(level: &Level, trees: &mut Vec<TokenTree>, streams: &mut Vec<TokenStream>) -> TokenStream {
    if streams.len() == level.streams {
        return trees.drain(level.trees..).collect();
    }
    gather(level, trees, streams);
    let mut pieces = streams.drain(level.streams..);
    let mut joined = pieces.next().unwrap_or_default();
    joined.extend(pieces);
    joined
}
