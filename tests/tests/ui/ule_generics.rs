use tessel::ule::ULE;

#[derive(ULE)]
#[repr(C, packed)]
struct Lifetime<'a> {
    a: &'a u8,
}

#[derive(ULE)]
#[repr(C, packed)]
struct Type<T: Copy> {
    a: T,
}

#[derive(ULE)]
#[repr(transparent)]
struct Const<const N: usize>([u8; N]);

// Generics are checked before the kind of item.
#[derive(ULE)]
#[repr(C, packed)]
union GenericUnion<T: Copy> {
    a: T,
}

fn main() {}
