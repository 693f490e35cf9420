# -*- coding: latin-1 -*-
title = "café"  # declared Latin-1: decodes, nothing to report
