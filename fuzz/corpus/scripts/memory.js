var a = []; function main() { for (;;) a.push("x".repeat(1000) + a.length); }
