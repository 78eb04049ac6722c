// Attribute macros see the item before configuration: a variant or field that
// `#[cfg]` may remove would leave the twin out of step with the compiled type.
use tessel::make_ule;

#[make_ule(GoneVariantULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
#[derive(Copy, Clone)]
enum GoneVariant {
    A = 0,
    #[cfg(any())]
    B = 1,
}

#[make_ule(CfgAttrVariantULE)]
#[tessel::skip_derive(TesselMapKV)]
#[repr(u8)]
#[derive(Copy, Clone)]
enum CfgAttrVariant {
    A = 0,
    #[cfg_attr(all(), cfg(any()))]
    B = 1,
}

// Other uses of `cfg_attr` are fine.
#[make_ule(DocVariantULE)]
#[tessel::skip_derive(TesselMapKV, Ord)]
#[repr(u8)]
#[derive(Copy, Clone, PartialEq, Eq)]
enum DocVariant {
    #[cfg_attr(all(), doc = "the first")]
    A = 0,
}

#[make_ule(GoneFieldULE)]
#[tessel::skip_derive(TesselMapKV, Ord)]
#[derive(Copy, Clone)]
struct GoneField {
    a: u8,
    #[cfg(any())]
    b: u16,
}

#[make_ule(CfgAttrFieldULE)]
#[tessel::skip_derive(TesselMapKV, Ord)]
#[derive(Copy, Clone)]
struct CfgAttrField(#[cfg_attr(all(), cfg(test))] u32);

fn main() {}
