# Writes brochure.pdf and brochure_empty_password.pdf, the made-up three-page plan
# brochure the dump-text tests read: two columns a page, ligature letters and
# non-ASCII text in an embedded font, linearized with object streams; the second is
# encrypted with an empty user password. Needs python3-reportlab and qpdf (Debian):
#   python3 make_brochures.py && rm base.pdf
import subprocess

from reportlab.lib.pagesizes import letter
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

pdfmetrics.registerFont(TTFont("DV", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))
c = canvas.Canvas("base.pdf", pagesize=letter, pageCompression=1)
c.setTitle("Sample Health Plan 2026")
W, H = letter
pages = [
    (["Section 1. How this plan works", "This plan is a ﬁxed-fee", "health maintenance", "organization (HMO)."],
     ["Section 2. Changes for 2026", "Your share of the", "premium is 25 percent —", "see § 4 for details."]),
    (["Section 5(a). Medical services", "Oﬃce visit: $25 copay", "Specialist: $40 copay", "Café plan ﬂexible spending"],
     ["Section 5(f). Prescription drugs", "Tier 1 generic: $10", "Tier 2 preferred: $45", "Naïve résumé coördination"]),
    (["Section 9. Summary of beneﬁts", "Deductible: $350 self only", "Out-of-pocket max: $6,000"],
     ["Index", "Eﬀective January 1, 2026", "Plan’s “quoted” words"]),
]
for left, right in pages:
    c.setFont("DV", 11)
    for x, lines in ((72, left), (W / 2 + 18, right)):
        y = H - 72
        for line in lines:
            c.drawString(x, y, line)
            y -= 16
    c.showPage()
c.save()
subprocess.run(["qpdf", "--linearize", "--object-streams=generate", "base.pdf", "brochure.pdf"], check=True)
subprocess.run(["qpdf", "--linearize", "--object-streams=generate", "--encrypt", "", "owner-secret", "256", "--",
                "base.pdf", "brochure_empty_password.pdf"], check=True)
