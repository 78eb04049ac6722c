// The options of `make_ule` written where no macro takes them off the item: one error
// each, at the option, and the item is kept (`FooULE` and `Bar` are usable below).
use tessel::make_ule;
use tessel::ule::ULE;

#[tessel::derive(Debug)]
#[make_ule(FooULE)]
#[derive(Copy, Clone, PartialEq, Eq, PartialOrd, Ord, Debug)]
struct Foo(u8);

#[derive(tessel::ule::ULE, Copy, Clone)]
#[tessel::skip_derive(Ord)]
#[repr(C, packed)]
struct Bar {
    a: u8,
}

#[tessel::format(tessel::vecs::Index32)]
struct Baz;

fn main() {
    let _ = (FooULE::parse_slice(&[]), Bar::parse_slice(&[]), Baz);
}
