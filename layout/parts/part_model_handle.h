#pragma once
// A slot model of a part (the render layer's structure model) as the parts
// and the layout objects hold it: an opaque handle they keep and hand on and
// never look inside; the render layer turns it back (a static_cast). Null is
// "no model".
using PartModelHandle = void*;
