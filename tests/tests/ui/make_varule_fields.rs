// When no field is unsized, the last field's classification is the error.
use tessel::make_varule;

#[make_varule(ArrayULE)]
struct Array {
    a: [u8; 4],
}

#[make_varule(PathULE)]
struct Path<'a> {
    a: std::borrow::Cow<'a, str>,
}

#[make_varule(ParenULE)]
struct Paren {
    a: Box<dyn Fn(u8) -> u8>,
    b: Fn(u8) -> u8,
}

#[make_varule(IdentityULE)]
struct Identity {
    a: u32,
    b: Option<u8>,
}

#[make_varule(GenericsULE)]
struct Generics<'a> {
    a: Cow<'a, 'a, str>,
}

#[make_varule(NoTypeULE)]
struct NoType<'a> {
    a: Tessel<'a>,
}

#[make_varule(NonStrULE)]
struct NonStr<'a> {
    a: Cow<'a, u8>,
}

#[make_varule(NonSliceULE)]
struct NonSlice {
    a: Box<(u8, u8)>,
}

#[make_varule(RefULE)]
struct Ref<'a>(&'a u32);

#[make_varule(CustomSliceULE)]
struct CustomSlice(#[tessel::varule(BarULE)] [u8]);

fn main() {}
