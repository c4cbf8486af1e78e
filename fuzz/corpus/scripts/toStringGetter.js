function main() { var o = {}; Object.defineProperty(o, "toString", { get: String.prototype.trim }); return String(o); }
