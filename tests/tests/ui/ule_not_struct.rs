use tessel::ule::ULE;

#[derive(ULE)]
#[repr(transparent)]
enum Enum {
    A(u8),
}

#[derive(ULE)]
#[repr(C, packed)]
union Union {
    a: u8,
    b: bool,
}

fn main() {}
