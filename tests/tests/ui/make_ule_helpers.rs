use tessel::make_ule;

#[make_ule(SerializeULE)]
#[tessel::derive(Serialize)]
struct Ser(u8);

#[make_ule(DeserializeULE)]
#[tessel::derive(Debug, Deserialize)]
#[repr(u8)]
enum De {
    A = 0,
}

#[make_ule(ToOwnedULE)]
#[tessel::skip_derive(ToOwned)]
struct SkipToOwned(u8);

#[make_ule(FromULE)]
#[tessel::skip_derive(Ord, From)]
struct SkipFrom(u8);

#[make_ule(FormatULE)]
#[tessel::format(tessel::vecs::Index32)]
struct Format(u8);

#[make_ule(UnknownDeriveULE)]
#[tessel::derive(Debug, Hash, Foo)]
struct UnknownDerive(u8);

#[make_ule(UnknownSkipULE)]
#[tessel::skip_derive(Eq)]
struct UnknownSkip(u8);

// An unknown `derive` word is reported before an unknown `skip_derive` word.
#[make_ule(DeriveFirstULE)]
#[tessel::skip_derive(Bar)]
#[tessel::derive(Baz)]
struct DeriveFirst(u8);

#[make_ule(UnknownAttrULE)]
#[tessel::derive(Debug)]
#[tessel::skip]
struct UnknownAttr(u8);

#[make_ule(NoListULE)]
#[tessel::derive]
struct NoList(u8);

#[make_ule(ValueULE)]
#[tessel::derive = "Debug"]
struct Value(u8);

#[make_ule(PathListULE)]
#[tessel::skip_derive(core::cmp::Ord)]
struct PathList(u8);

#[make_ule(FormatNoListULE)]
#[tessel::format]
struct FormatNoList(u8);

#[make_ule(TwoFormatsULE)]
#[tessel::format(A)]
#[tessel::format(B)]
struct TwoFormats(u8);

fn main() {}
