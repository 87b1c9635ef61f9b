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

    # The console tool on the managed host, for the modules that run there.
    HOST = r'''
options:
  tool:
    description:
      - The path of the console tool on the host.
      - Without it, C(/usr/bin/tarnik-hwid) (the package's), else C(tarnik-hwid) on the search path.
    type: path
'''
