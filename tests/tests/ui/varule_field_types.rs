use tessel::ule::VarULE;

// A sized field that is no ULE type, and a last field that is no VarULE type.
#[derive(VarULE)]
#[repr(C, packed)]
struct Record {
    id: u32,
    name: String,
}

fn main() {}
