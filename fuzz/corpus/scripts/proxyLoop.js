function main() { var o = {}; var p = new Proxy(o, { get: Reflect.get }); Object.setPrototypeOf(o, p); return p.x; }
