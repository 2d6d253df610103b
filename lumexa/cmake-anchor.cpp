// The shared object is made of lumexa_core only.
