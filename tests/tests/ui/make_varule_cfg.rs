// The macro sees the struct before configuration: a field that `#[cfg]` may remove
// would leave the twin and its encoder out of step with the compiled struct.
use std::borrow::Cow;
use tessel::make_varule;

#[make_varule(GoneULE)]
struct Gone<'a> {
    a: u8,
    #[cfg(any())]
    b: u16,
    c: Cow<'a, str>,
}

#[make_varule(GoneTailULE)]
struct GoneTail<'a>(u8, #[cfg_attr(all(), cfg(test))] &'a str);

// Other uses of `cfg_attr` are fine.
#[make_varule(DocFieldULE)]
#[tessel::skip_derive(Ord)]
struct DocField<'a> {
    #[cfg_attr(all(), doc = "the text")]
    text: Cow<'a, str>,
}

fn main() {}
