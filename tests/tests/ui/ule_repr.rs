use tessel::ule::ULE;

#[derive(ULE)]
struct NoRepr {
    a: u8,
}

#[derive(ULE)]
#[repr(C)]
struct OnlyC {
    a: u8,
}

#[derive(ULE)]
#[repr(packed)]
struct OnlyPacked {
    a: u8,
}

#[derive(ULE)]
#[repr(C, packed(2))]
struct PackedTwo {
    a: u8,
}

#[derive(ULE)]
#[repr(C, align(4))]
struct Aligned {
    a: u8,
}

// The layout is checked first, before the generics, the kind of item and the fields.
#[derive(ULE)]
struct NoReprGeneric<T> {
    a: T,
}

#[derive(ULE)]
enum NoReprEnum {
    A,
}

#[derive(ULE)]
struct NoReprEmpty;

fn main() {}
