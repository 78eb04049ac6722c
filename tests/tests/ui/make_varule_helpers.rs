use tessel::make_varule;

#[make_varule(UnknownULE)]
#[tessel::skip]
struct Unknown {
    a: String,
}

#[make_varule(DeriveWordULE)]
#[tessel::derive(Debug, Clone)]
struct DeriveWord {
    a: String,
}

#[make_varule(SkipWordULE)]
#[tessel::skip_derive(ToOwned, Eq)]
struct SkipWord {
    a: String,
}

#[make_varule(ListULE)]
#[tessel::derive = "Debug"]
struct List {
    a: String,
}

#[make_varule(TwoFormatsULE)]
#[tessel::format(tessel::vecs::Index8)]
#[tessel::format(tessel::vecs::Index32)]
struct TwoFormats {
    a: String,
}

#[make_varule(MultipleULE)]
struct Multiple {
    a: u8,
    #[tessel::varule(AULE)]
    #[tessel::varule(BULE)]
    b: String,
}

#[make_varule(UnusableULE)]
struct Unusable {
    #[tessel::other]
    a: String,
}

fn main() {}
