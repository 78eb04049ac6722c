use tessel::make_ule;

#[make_ule(NoReprULE)]
#[tessel::skip_derive(TesselMapKV)]
#[derive(Copy, Clone)]
enum NoRepr {
    A = 0,
}

#[make_ule(WiderULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u16)]
enum Wider {
    A = 0,
}

#[make_ule(EmptyULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
enum Empty {}

// The enum is still emitted, and so is the map impl, which names the missing twin.
#[make_ule(ReprCULE)]
#[repr(C)]
enum ReprC {
    A = 0,
}

fn main() {
    let _ = (NoRepr::A, Wider::A, ReprC::A);
}
