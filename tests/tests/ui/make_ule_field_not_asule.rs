// A field type without an unaligned form: the errors say what to use instead.
use tessel::make_ule;

#[make_ule(FooULE)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord)]
struct Foo {
    len: usize,
    tag: u8,
}

fn main() {}
