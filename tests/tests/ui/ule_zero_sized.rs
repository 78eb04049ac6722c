// A zero-sized type has no bytes to validate; refused once its size is known.
use tessel::make_ule;
use tessel::ule::ULE;

#[derive(ULE, Copy, Clone)]
#[repr(C, packed)]
struct Empty {
    a: [u8; 0],
}

#[make_ule(NothingULE)]
#[tessel::skip_derive(TesselMapKV, Ord)]
#[derive(Copy, Clone)]
struct Nothing {
    a: [u16; 0],
    b: [char; 0],
}

fn main() {}
