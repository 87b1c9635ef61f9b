# -*- coding: utf-8 -*-
# Copyright 2026 TARNIK. All rights reserved.

from __future__ import absolute_import, division, print_function
__metaclass__ = type


class ModuleDocFragment(object):
    # What every module of the collection shares: it only reads, and it runs the console tool.
    DOCUMENTATION = r'''
attributes:
  check_mode:
    support: full
  diff_mode:
    support: none
requirements:
  - the console tool tarnik-hwid (Debian package C(tarnik-hwid))
'''
