//! The crossing into the C++ core.
//!
//! The compiler's token streams are flattened into one input buffer, the core is
//! called once through `tessel_core_expand`, and the compiler's tokens are rebuilt
//! from the operations of its output buffer (both formats are described in
//! `core/src/platform/bridge.hpp`). Tokens that the core hands back unchanged are
//! the compiler's own trees; long runs of new call-site tokens arrive as text and
//! are lexed by the compiler in one call, other new tokens one by one. Every failure, including a panic, becomes
//! `compile_error!("internal error in tessel-derive: ...")` at the call site.
//!
//! Each method of `proc_macro` that reaches the compiler costs a round trip, so the
//! code keeps to the ones that are needed: `TokenStream::into_iter` and
//! `Group::stream` (a clone) per input group, `TokenStream::from_str` per text run,
//! `Literal::from_str` per literal with a span of its own, one `from_iter` per
//! rebuilt level, a clone per group handed back more than once and the drop of each
//! group handle that is not handed back. Spans, identifiers and punctuation are
//! plain values on this side of the bridge.

use std::ffi::c_int;
use std::panic::{self, AssertUnwindSafe};
use std::str::FromStr;
use std::{mem, ptr, slice};

use proc_macro::{token_stream, Delimiter, Group, Ident, Literal, Punct, Spacing, Span, TokenStream, TokenTree};

/// The exported macros, numbered in table order as the core knows them.
#[derive(Clone, Copy)]
#[repr(u32)]
pub(crate) enum Macro {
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

const PUNCT_CHARS: &str = "=<>!~+-*/%^&|@.,;:#$?'";

/// Runs one macro; never panics and never fails: errors come back as compile errors.
pub(crate) fn expand(which: Macro, attr: TokenStream, item: TokenStream) -> TokenStream {
    match panic::catch_unwind(AssertUnwindSafe(|| run(which, attr, item))) {
        Ok(Ok(tokens)) => tokens,
        Ok(Err(what)) => internal_error(&what),
        Err(payload) => internal_error(&panic_message(payload.as_ref())),
    }
}

fn run(which: Macro, attr: TokenStream, item: TokenStream) -> Result<TokenStream, String> {
    let mut input = Input::flatten(item, attr)?;
    let output = CoreOutput::call(which, &input.bytes)?;
    let ops = parse_ops(output.bytes(), &input)?;
    rebuild(&ops, &mut input)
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
                    self.text(&ident.to_string())?;
                }
                TokenTree::Punct(punct) => {
                    let ch = u8::try_from(punct.as_char()).map_err(|_| "non-ASCII punctuation".to_owned())?;
                    self.bytes
                        .extend([TAG_PUNCT, ch, u8::from(punct.spacing() == Spacing::Joint)]);
                }
                TokenTree::Literal(literal) => {
                    self.bytes.push(TAG_LITERAL);
                    self.text(&literal.to_string())?;
                }
            }
            self.spans.push(tree.span());
            self.originals.push(Some(tree));
        }
        Ok(())
    }

    fn text(&mut self, text: &str) -> Result<(), String> {
        self.bytes.extend(len_u32(text.len())?.to_le_bytes());
        self.bytes.extend(text.as_bytes());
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

/// One operation of the output buffer, checked against the input.
enum Op<'a> {
    Orig(usize),
    Text(&'a str),
    Ident(Span, &'a str),
    Punct(char, Spacing, Span),
    Literal(Span, &'a str),
    Open(Delimiter, Span),
    Close,
}

struct OpReader<'a, 'i> {
    bytes: &'a [u8],
    input: &'i Input,
}

impl<'a> OpReader<'a, '_> {
    fn u8(&mut self) -> Result<u8, String> {
        let (&first, rest) = self.bytes.split_first().ok_or("truncated output")?;
        self.bytes = rest;
        Ok(first)
    }

    fn u32(&mut self) -> Result<usize, String> {
        if self.bytes.len() < 4 {
            return Err("truncated output".to_owned());
        }
        let (head, rest) = self.bytes.split_at(4);
        self.bytes = rest;
        let value = u32::from_le_bytes([head[0], head[1], head[2], head[3]]);
        usize::try_from(value).map_err(|_| "output index out of range".to_owned())
    }

    fn text(&mut self) -> Result<&'a str, String> {
        let len = self.u32()?;
        if self.bytes.len() < len {
            return Err("truncated output".to_owned());
        }
        let (head, rest) = self.bytes.split_at(len);
        self.bytes = rest;
        std::str::from_utf8(head).map_err(|_| "output text is not UTF-8".to_owned())
    }

    fn span(&mut self) -> Result<Span, String> {
        let index = self.u32()?;
        self.input
            .spans
            .get(index)
            .copied()
            .ok_or_else(|| format!("unknown span {index}"))
    }

    fn punct(&mut self) -> Result<(char, Spacing), String> {
        let ch = char::from(self.u8()?);
        if !PUNCT_CHARS.contains(ch) {
            return Err(format!("invalid punctuation {ch:?}"));
        }
        match self.u8()? {
            0 => Ok((ch, Spacing::Alone)),
            1 => Ok((ch, Spacing::Joint)),
            other => Err(format!("invalid spacing {other}")),
        }
    }

    fn delimiter(&mut self) -> Result<Delimiter, String> {
        match self.u8()? {
            0 => Ok(Delimiter::Parenthesis),
            1 => Ok(Delimiter::Brace),
            2 => Ok(Delimiter::Bracket),
            3 => Ok(Delimiter::None),
            other => Err(format!("invalid delimiter {other}")),
        }
    }

    fn op(&mut self) -> Result<Op<'a>, String> {
        Ok(match self.u8()? {
            OP_ORIG => {
                let index = self.u32()?;
                match self.input.originals.get(index) {
                    Some(Some(_)) => Op::Orig(index),
                    _ => return Err(format!("no token tree {index} to hand back")),
                }
            }
            OP_TEXT => Op::Text(self.text()?),
            OP_IDENT => {
                let span = self.span()?;
                Op::Ident(span, self.text()?)
            }
            OP_PUNCT => {
                let (ch, spacing) = self.punct()?;
                Op::Punct(ch, spacing, self.span()?)
            }
            OP_LITERAL => {
                let span = self.span()?;
                Op::Literal(span, self.text()?)
            }
            OP_OPEN => {
                let delimiter = self.delimiter()?;
                Op::Open(delimiter, self.span()?)
            }
            OP_CLOSE => Op::Close,
            other => return Err(format!("unknown output operation {other}")),
        })
    }
}

/// Reads and checks the whole output before anything is built.
fn parse_ops<'a>(bytes: &'a [u8], input: &Input) -> Result<Vec<Op<'a>>, String> {
    let mut reader = OpReader { bytes, input };
    let mut ops = Vec::new();
    let mut depth = 0usize;
    while !reader.bytes.is_empty() {
        let op = reader.op()?;
        match op {
            Op::Open(..) => depth += 1,
            Op::Close => depth = depth.checked_sub(1).ok_or("unbalanced output")?,
            Op::Ident(_, text) => check_ident(text)?,
            _ => {}
        }
        ops.push(op);
    }
    if depth != 0 {
        return Err("unbalanced output".to_owned());
    }
    Ok(ops)
}

/// Checks what can be checked here without the compiler: identifiers beyond ASCII
/// are checked by the compiler's lexer when they are built.
fn check_ident(text: &str) -> Result<(), String> {
    let (raw, name) = split_raw(text);
    let valid = if name.is_ascii() {
        is_ascii_ident(name) && (!raw || can_be_raw(name))
    } else {
        !name.is_empty()
    };
    if valid {
        Ok(())
    } else {
        Err(format!("invalid identifier `{text}`"))
    }
}

fn split_raw(text: &str) -> (bool, &str) {
    match text.strip_prefix("r#") {
        Some(name) => (true, name),
        None => (false, text),
    }
}

fn is_ascii_ident(name: &str) -> bool {
    let mut bytes = name.bytes();
    bytes.next().is_some_and(|b| b == b'_' || b.is_ascii_alphabetic())
        && bytes.all(|b| b == b'_' || b.is_ascii_alphanumeric())
}

fn can_be_raw(name: &str) -> bool {
    !matches!(name, "_" | "crate" | "self" | "Self" | "super")
}

fn make_ident(text: &str, span: Span) -> Result<Ident, String> {
    let (raw, name) = split_raw(text);
    if name.is_ascii() {
        // Checked by `check_ident`, so neither constructor panics.
        return Ok(if raw {
            Ident::new_raw(name, span)
        } else {
            Ident::new(name, span)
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

/// Builds the compiler's stream from checked operations, without recursion.
fn rebuild(ops: &[Op<'_>], input: &mut Input) -> Result<TokenStream, String> {
    // A tree handed back more than once is cloned for all but its last use.
    let mut uses = vec![0u32; input.originals.len()];
    for op in ops {
        if let Op::Orig(index) = op {
            uses[*index] += 1;
        }
    }
    let mut levels = vec![Level::new(Delimiter::None, Span::call_site())];
    for op in ops {
        let level = levels.last_mut().ok_or("unbalanced output")?;
        match *op {
            Op::Orig(index) => {
                uses[index] -= 1;
                let original = &mut input.originals[index];
                let tree = if uses[index] == 0 {
                    original.take()
                } else {
                    original.clone()
                };
                level.trees.push(tree.ok_or("token tree handed back twice")?);
            }
            Op::Text(text) => {
                let stream = TokenStream::from_str(text).map_err(|e| format!("the core's text does not lex: {e}"))?;
                level.push_stream(stream);
            }
            Op::Ident(span, text) => level.trees.push(TokenTree::Ident(make_ident(text, span)?)),
            Op::Punct(ch, spacing, span) => {
                let mut punct = Punct::new(ch, spacing);
                punct.set_span(span);
                level.trees.push(TokenTree::Punct(punct));
            }
            Op::Literal(span, text) => {
                let mut literal = Literal::from_str(text).map_err(|e| format!("invalid literal `{text}`: {e}"))?;
                literal.set_span(span);
                level.trees.push(TokenTree::Literal(literal));
            }
            Op::Open(delimiter, span) => levels.push(Level::new(delimiter, span)),
            Op::Close => {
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
        }
    }
    match (levels.pop(), levels.is_empty()) {
        (Some(root), true) => Ok(root.finish()),
        _ => Err("unbalanced output".to_owned()),
    }
}
