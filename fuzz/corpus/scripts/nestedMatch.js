function main() { return "x".match("(".repeat(200000) + ")".repeat(200000)); }
