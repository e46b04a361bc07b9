/*
 * Runs ChooseLanguage and DetectShebang over tables of inputs, taking candidates and interpreter
 * names from the real Database, so an expected name depends on its entries as well as on the
 * detection code. Both tests turn a missing result into a string, which lets failures sit in the
 * same table as matches.
 */
#include "orvald/internal/linecount/detect.h"

#include <string>

#include "gtest/gtest.h"
#include "orvald/internal/linecount/database.h"

namespace orvald::linecount {
namespace {

std::string Chosen(const std::string& name, const std::string& content) {
  // A sole candidate is returned without reading the content, which is why "main.go" resolves with
  // empty text; an empty candidate list gives null.
  const Language* lang = ChooseLanguage(Database::Get().Candidates(name), content);
  return lang == nullptr ? "<none>" : lang->name;
}

// Each sign scores once however often it appears: the ":- module(a, [f/1])" text holds ":- " twice
// but gives Prolog 1, still ahead of Perl's 0.
TEST(DetectTest, SharedExtensionsAreDecidedByContent) {
  struct Case {
    std::string name, content, want;
  };
  const Case cases[] = {
      {"a.h", "#ifndef A_H\n#define A_H\nint f(void);\n#endif\n", "C Header"},
      {"a.h", "namespace x {\nclass Y { public: virtual ~Y(); };\n}\n", "C++ Header"},
      {"a.h", "#import <Foundation/Foundation.h>\n@interface A : NSObject\n@end\n", "Objective-C"},
      {"a.m", "#import \"A.h\"\n@implementation A\n@end\n", "Objective-C"},
      {"a.m", "function y = f(x)\n% square it\ny = x.^2;\nend\n", "MATLAB"},
      {"a.v", "module top(input a, output b);\nassign b = a;\nendmodule\n", "Verilog"},
      {"a.v", "Require Import Arith.\nTheorem t : 1 = 1.\nProof. reflexivity. Qed.\n", "Coq"},
      {"a.pl", "use strict;\nmy $x = 1;\nsub f { }\n", "Perl"},
      {"a.pl", ":- module(a, [f/1]).\nf(X) :- X > 0.\n", "Prolog"},
      {"a.pro", "QT += core\nSOURCES += main.cpp\nTARGET = app\n", "QMake"},
      {"main.go", "", "Go"},
      {"no.such-extension", "", "<none>"},
  };
  for (const Case& c : cases) EXPECT_EQ(Chosen(c.name, c.content), c.want) << c.content;
}

TEST(DetectTest, Shebang) {
  struct Case {
    std::string head, want;  // want "" = fails
  };
  // With "env -S python3 -u", the option is skipped and "python3" is taken; "#!\n" leaves no
  // interpreter and fails before any lookup.
  const Case cases[] = {
      {"#!/bin/sh\necho", "Shell"},
      {"#!/usr/bin/env sh\n", "Shell"},
      {"#! /bin/bash -e\n", "Bash"},
      {"#!/usr/bin/env -S python3 -u\n", "Python"},
      {"#!/usr/bin/python3.11\n", "Python"},
      {"#!/usr/bin/env node", "JavaScript"},
      {"echo no shebang\n", ""},
      {"#!/usr/bin/no-such-interpreter\n", ""},
      {"#!\n", ""},
  };
  for (const Case& c : cases) {
    absl::StatusOr<const Language*> lang = DetectShebang(c.head);
    // An ok result is never null, so ok() is the one check needed before dereferencing; the
    // error's text is not compared.
    EXPECT_EQ(lang.ok() ? (*lang)->name : "", c.want) << c.head;
  }
}

}  // namespace
}  // namespace orvald::linecount
