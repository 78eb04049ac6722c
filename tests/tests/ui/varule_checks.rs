use tessel::ule::VarULE;

#[derive(VarULE)]
#[repr(C)]
struct NoPacked {
    a: u8,
    rest: str,
}

#[derive(VarULE)]
#[repr(C, packed)]
struct Generic<'a> {
    a: &'a u8,
    rest: [u8],
}

#[derive(VarULE)]
#[repr(transparent)]
enum Enum {
    A(u8),
}

#[derive(VarULE)]
#[repr(C, packed)]
struct Empty {}

fn main() {}
