#!/usr/bin/env python3
"""The test classes of a test file that hold tests, each named once: those no other class of
the file derives from (a base's tests run with each class made of it), read from the source
without running it. The build registers each as a CTest test of its own.

Usage: tests/classes.py FILE
"""

import ast
import sys


def test_classes(source):
    classes = {node.name: node for node in ast.parse(source).body if isinstance(node, ast.ClassDef)}

    def bases(node):
        return [b.id if isinstance(b, ast.Name) else b.attr for b in node.bases if isinstance(b, (ast.Name, ast.Attribute))]

    def is_case(name):
        return name == "TestCase" or name in classes and any(is_case(b) for b in bases(classes[name]))

    def has_tests(name):
        if name not in classes:
            return False
        node = classes[name]
        own = any(isinstance(f, ast.FunctionDef) and f.name.startswith("test") for f in node.body)
        return own or any(has_tests(b) for b in bases(node))

    derived = {b for node in classes.values() for b in bases(node)}
    return [name for name in classes if is_case(name) and has_tests(name) and name not in derived]


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as f:
        print("\n".join(test_classes(f.read())))
