use tessel::ule::ULE;

// `u16` has an alignment of 2; its ULE type is `LeBytes<2>`.
#[derive(ULE, Copy, Clone)]
#[repr(C, packed)]
struct Point {
    x: u8,
    y: u16,
}

fn main() {}
