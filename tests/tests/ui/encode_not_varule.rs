// A value that cannot be encoded as the requested VarULE type.
use tessel::ule::encode_varule_to_box;

fn main() {
    let _boxed: Box<str> = encode_varule_to_box::<_, str>(&5u32);
}
