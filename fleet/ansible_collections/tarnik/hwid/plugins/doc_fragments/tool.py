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
options:
  timeout:
    description:
      - The seconds one run of the console tool may take. A run that takes longer is ended, with
        every process it started, and the module fails saying so.
      - The tool takes a few milliseconds; the limit is there for a machine whose tool hangs.
    type: int
    default: 30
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
