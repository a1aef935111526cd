/*
 * Draws deterministic synthetic radiographs, thumbnails and signature JPEGs. renderRadiograph
 * seeds an Rng from the seed and picture index and applies a random pose transform. It then calls
 * one draw function for the body part, and each draw function consumes that Rng in a fixed order,
 * so reordering calls changes every picture. The half-size canvas is then converted to grey,
 * scaled up, and given noise and a top-to-bottom exposure gradient.
 */
#include "Pictures.h"

#include <QBuffer>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace talma::demogen {

namespace {

// Shapes are drawn on a half-size canvas; scaling it up softens edges the way a real
// detector blurs them, and is much cheaper than drawing at full size.
constexpr int kCanvasW = kImageWidth / 2;
constexpr int kCanvasH = kImageHeight / 2;

// Only brightness survives the later Grayscale8 conversion. The alpha lets overlapping shapes
// blend with what is already drawn, so later shapes add density over earlier ones.
QColor grey(int v, int alpha = 255)
{
    return QColor(v, v, v, alpha);
}

// The fill shades from inner at the centre to outer at the radius. With Qt's default pad spread,
// any part of the path beyond the radius takes the outer value.
void fillRadial(QPainter& p, const QPainterPath& path, QPointF centre, qreal radius, int inner, int outer,
                int alpha = 255)
{
    QRadialGradient g(centre, radius);
    g.setColorAt(0, grey(inner, alpha));
    g.setColorAt(1, grey(outer, alpha));
    p.fillPath(path, g);
}

QPainterPath ellipse(QPointF c, qreal rx, qreal ry)
{
    QPainterPath path;
    path.addEllipse(c, rx, ry);
    return path;
}

QPainterPath roundedRect(QRectF r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

// A long bone: bright cortex around a slightly darker marrow channel.
void bone(QPainter& p, QPointF a, QPointF b, qreal width, int brightness)
{
    // The bone is drawn twice: a wide bright stroke, then a stroke 35 darker and 0.45 as wide over
    // it. The second stroke must come last to leave a bright cortex around a darker channel.
    p.setPen(QPen(grey(brightness, 235), width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
    p.setPen(QPen(grey(brightness - 35, 200), width * 0.45, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
}

void torso(QPainter& p, qreal shoulderY, qreal waist)
{
    QPainterPath body;
    body.moveTo(380, 0);
    body.lineTo(620, 0);
    body.cubicTo(640, shoulderY - 60, 900, shoulderY - 40, 960, shoulderY + 40);
    // waist sets how far in the bottom corners sit, so a waist of 110 spans 110..890 at the bottom
    // edge.
    body.lineTo(1000 - waist, kCanvasH);
    body.lineTo(waist, kCanvasH);
    body.lineTo(40, shoulderY + 40);
    body.cubicTo(100, shoulderY - 40, 360, shoulderY - 60, 380, 0);
    body.closeSubpath();
    fillRadial(p, body, QPointF(500, 650), 700, 115, 70);
}

void spineColumn(QPainter& p, qreal x, qreal top, qreal bottom, qreal width, qreal step, int brightness)
{
    for (qreal y = top; y < bottom; y += step) {
        // Each box is 78% of the step tall, leaving dark disc gaps. With a step of 58 that is
        // about 45 pixels of bone and 13 of gap. The last box may run past bottom.
        const QRectF body(x - width / 2, y, width, step * 0.78);
        fillRadial(p, roundedRect(body, width * 0.15), body.center(), width * 0.8, brightness,
                   brightness - 40, 220);
    }
}

void drawChest(QPainter& p, Rng& rng)
{
    torso(p, 230, 110);
    // Lungs: dark, air-filled, brighter towards the edges.
    const qreal lungDrop = rng.range(-20, 20);
    fillRadial(p, ellipse(QPointF(320, 600 + lungDrop), 185, 370), QPointF(330, 560), 380, 28, 70);
    fillRadial(p, ellipse(QPointF(680, 610 - lungDrop), 175, 360), QPointF(670, 570), 370, 28, 70);
    // Mediastinum and heart.
    p.fillRect(QRectF(445, 180, 110, 640), grey(135, 230));
    // The heart's horizontal radius is 30 wider than its vertical one.
    const qreal heart = rng.range(150, 200);
    fillRadial(p, ellipse(QPointF(560, 820), heart + 30, heart), QPointF(560, 820), heart + 40, 160, 120,
               235);
    spineColumn(p, 500, 0, kCanvasH, 64, 58, 175);
    // Posterior ribs sweep out and down from the spine.
    p.setBrush(Qt::NoBrush);
    // There are ten rib levels 68 apart, starting at y=250. Each rib's end drops a further 6
    // pixels per level, so the lower ribs slope more steeply.
    for (int i = 0; i < 10; ++i) {
        const qreal y = 250 + i * 68;
        for (int side : {-1, 1}) {
            QPainterPath rib;
            rib.moveTo(500 + side * 35, y);
            rib.cubicTo(500 + side * 260, y - 70, 500 + side * 420, y + 10, 500 + side * 400,
                        y + 120 + i * 6);
            p.setPen(QPen(grey(185, 80), 13, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(rib);
        }
    }
    // Clavicles and shoulders.
    bone(p, QPointF(470, 235), QPointF(170, 185), 24, 200);
    bone(p, QPointF(530, 235), QPointF(830, 185), 24, 200);
    fillRadial(p, ellipse(QPointF(95, 280), 70, 75), QPointF(95, 280), 80, 200, 150, 230);
    fillRadial(p, ellipse(QPointF(905, 280), 70, 75), QPointF(905, 280), 80, 200, 150, 230);
    // These are the upper arms, wide dim bones running down the canvas edges.
    bone(p, QPointF(80, 330), QPointF(50, 900), 70, 185);
    bone(p, QPointF(920, 330), QPointF(950, 900), 70, 185);
    // Diaphragm domes cut the lung bases.
    QPainterPath abdomen;
    abdomen.moveTo(120, 1250);
    abdomen.lineTo(120, 930);
    abdomen.cubicTo(220, 880, 420, 900, 500, 960);
    abdomen.cubicTo(580, 920, 780, 890, 880, 950);
    abdomen.lineTo(880, 1250);
    abdomen.closeSubpath();
    fillRadial(p, abdomen, QPointF(500, 1100), 500, 125, 100, 235);
    // The diaphragm fill covers the lower part of the first spine column, so the vertebrae are
    // redrawn on top from y=960 down.
    spineColumn(p, 500, 960, kCanvasH, 68, 62, 185);
}

void drawSpine(QPainter& p, Rng& rng)
{
    torso(p, 60, 90);
    // One horizontal offset of up to 25 pixels either way shifts the whole column, pelvis and ribs
    // together.
    const qreal x = 500 + rng.range(-25, 25);
    // Lumbar vertebrae with pedicles, discs between them.
    for (int i = 0; i < 5; ++i) {
        const qreal y = 140 + i * 170;
        const QRectF body(x - 115, y, 230, 130);
        fillRadial(p, roundedRect(body, 22), body.center(), 160, 205, 150, 235);
        fillRadial(p, ellipse(QPointF(x - 70, y + 40), 24, 30), QPointF(x - 70, y + 40), 30, 230, 180, 220);
        fillRadial(p, ellipse(QPointF(x + 70, y + 40), 24, 30), QPointF(x + 70, y + 40), 30, 230, 180, 220);
        p.setPen(QPen(grey(190, 150), 12, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x - 115, y + 65), QPointF(x - 220, y + 55)); // transverse processes
        p.drawLine(QPointF(x + 115, y + 65), QPointF(x + 220, y + 55));
    }
    // Pelvis: iliac wings and sacrum.
    p.setBrush(Qt::NoBrush);
    QPainterPath wingL, wingR;
    wingL.moveTo(x - 120, 1010);
    wingL.cubicTo(x - 420, 930, x - 460, 1150, x - 300, kCanvasH);
    wingR.moveTo(x + 120, 1010);
    wingR.cubicTo(x + 420, 930, x + 460, 1150, x + 300, kCanvasH);
    p.setPen(QPen(grey(200, 200), 40, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(wingL);
    p.drawPath(wingR);
    QPainterPath sacrum;
    sacrum.moveTo(x - 130, 1000);
    sacrum.lineTo(x + 130, 1000);
    sacrum.lineTo(x, kCanvasH);
    sacrum.closeSubpath();
    fillRadial(p, sacrum, QPointF(x, 1080), 200, 190, 140, 220);
    // Lower ribs.
    for (int i = 0; i < 3; ++i) {
        for (int side : {-1, 1}) {
            QPainterPath rib;
            rib.moveTo(x + side * 120, 40 + i * 60);
            rib.cubicTo(x + side * 300, 20 + i * 60, x + side * 380, 100 + i * 70, x + side * 360,
                        200 + i * 80);
            p.setPen(QPen(grey(175, 100), 14, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(rib);
        }
    }
}

void drawKnee(QPainter& p, Rng& rng)
{
    QPainterPath leg;
    leg.moveTo(230, 0);
    leg.lineTo(770, 0);
    leg.cubicTo(800, 500, 780, 700, 700, kCanvasH);
    leg.lineTo(300, kCanvasH);
    leg.cubicTo(220, 700, 200, 500, 230, 0);
    fillRadial(p, leg, QPointF(500, 600), 600, 120, 80);
    // gap widens the joint space. The plateau, tibia and fibula all move down by it, while the
    // femur stays fixed.
    const qreal gap = rng.range(22, 40);
    bone(p, QPointF(500, -20), QPointF(500, 470), 190, 200);
    fillRadial(p, ellipse(QPointF(420, 560), 110, 85), QPointF(420, 560), 120, 220, 170, 240);
    fillRadial(p, ellipse(QPointF(585, 560), 105, 85), QPointF(585, 560), 120, 220, 170, 240);
    const QRectF plateau(320, 645 + gap, 360, 70);
    fillRadial(p, roundedRect(plateau, 25), plateau.center(), 220, 215, 170, 240);
    bone(p, QPointF(500, 700 + gap), QPointF(480, 1300), 170, 195);
    bone(p, QPointF(665, 730 + gap), QPointF(650, 1300), 50, 185);
    // The patella is drawn last, at alpha 170, so the femur shows through it.
    fillRadial(p, ellipse(QPointF(505, 450), 75, 105), QPointF(505, 450), 110, 215, 160, 170);
}

void drawHand(QPainter& p, Rng& rng)
{
    // spread fans the fingers: the thumb turns by the full amount, the index and ring fingers by
    // half, and the middle finger not at all.
    const qreal spread = rng.range(-12, 12);
    // Soft tissue first: the same skeleton drawn wide and dim.
    auto finger = [&](QPointF base, qreal angleDeg, const QVector<qreal>& lengths, qreal width, bool soft) {
        QPointF at = base;
        // Subtracting 90 makes angle 0 point straight up (the y axis points down), with positive
        // angles leaning right.
        const qreal a = qDegreesToRadians(angleDeg - 90);
        for (qreal len : lengths) {
            const QPointF to = at + QPointF(std::cos(a) * len, std::sin(a) * len);
            if (soft) {
                p.setPen(QPen(grey(95, 255), width * 2.6, Qt::SolidLine, Qt::RoundCap));
                p.drawLine(at, to);
            } else {
                // Each bone segment is shortened by 6 pixels at both ends, leaving joint gaps
                // between segments.
                bone(p, at + QPointF(std::cos(a) * 6, std::sin(a) * 6),
                     to - QPointF(std::cos(a) * 6, std::sin(a) * 6), width, 205);
            }
            at = to;
        }
    };
    const QVector<QPointF> bases = {QPointF(330, 780), QPointF(430, 730), QPointF(510, 720),
                                    QPointF(590, 735), QPointF(660, 770)};
    const QVector<qreal> angles = {-38 - spread, -9 - spread / 2, 0, 8 + spread / 2, 18 + spread};
    const QVector<QVector<qreal>> lengths = {
        {170, 120, 90}, {230, 130, 80, 60}, {240, 145, 90, 60}, {225, 135, 85, 58}, {190, 100, 65, 52}};
    // Pass 0 lays down the palm and the same finger segments as dim strokes 2.6 times as wide,
    // which form the soft tissue. Pass 1 draws the bones over them.
    for (int pass = 0; pass < 2; ++pass) {
        const bool soft = pass == 0;
        if (soft) {
            fillRadial(p, ellipse(QPointF(500, 950), 230, 220), QPointF(500, 950), 260, 110, 90);
            p.fillRect(QRectF(330, 950, 340, 320), grey(100));
        }
        for (int f = 0; f < 5; ++f)
            finger(bases[f] + QPointF(0, 180), angles[f], lengths[f], f == 0 ? 34 : 30, soft);
    }
    // Carpals and forearm.
    for (int i = 0; i < 8; ++i) {
        const QPointF c(400 + (i % 4) * 65, 930 + (i / 4) * 65);
        fillRadial(p, ellipse(c, 34, 30), c, 40, 215, 170, 230);
    }
    bone(p, QPointF(440, 1040), QPointF(430, 1300), 90, 200);
    bone(p, QPointF(590, 1040), QPointF(600, 1300), 60, 195);
}

void drawAbdomen(QPainter& p, Rng& rng)
{
    torso(p, 40, 60);
    spineColumn(p, 500, 0, 1000, 110, 150, 185);
    // Bowel gas: scattered dark loops.
    for (int i = 0; i < 14; ++i) {
        // Each of the 14 gas loops makes four range calls: centre x, centre y, radius x and radius
        // y.
        const QPointF c(rng.range(230, 770), rng.range(200, 900));
        p.setPen(Qt::NoPen);
        fillRadial(p, ellipse(c, rng.range(25, 70), rng.range(18, 45)), c, 70, 45, 95, 170);
    }
    // Kidneys and psoas shadows.
    fillRadial(p, ellipse(QPointF(330, 330), 70, 120), QPointF(330, 330), 120, 135, 115, 150);
    fillRadial(p, ellipse(QPointF(670, 350), 70, 120), QPointF(670, 350), 120, 135, 115, 150);
    // Pelvic ring.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(grey(200, 210), 42));
    // The pelvis is a stroked ring rather than a filled shape, because the brush is NoBrush.
    p.drawEllipse(QPointF(500, 1150), 330, 190);
    p.setPen(QPen(grey(60, 200), 1));
    fillRadial(p, ellipse(QPointF(500, 1160), 150, 100), QPointF(500, 1160), 150, 90, 110, 200);
    for (int i = 0; i < 3; ++i) {
        for (int side : {-1, 1}) {
            QPainterPath rib;
            rib.moveTo(500 + side * 70, 20 + i * 55);
            rib.cubicTo(500 + side * 300, 0 + i * 55, 500 + side * 420, 80 + i * 60, 500 + side * 410,
                        200 + i * 70);
            p.setPen(QPen(grey(180, 110), 15, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(rib);
        }
    }
}

void drawHead(QPainter& p, Rng& rng)
{
    // The skull radii vary by up to 15 and 20 pixels, and the scalp, brain and falx all follow
    // them.
    const qreal rx = 360 + rng.range(-15, 15);
    const qreal ry = 450 + rng.range(-20, 20);
    const QPointF c(500, 625);
    fillRadial(p, ellipse(c, rx + 40, ry + 40), c, ry, 95, 70); // scalp
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(grey(235, 255), 34)); // calvarium
    p.drawEllipse(c, rx, ry);
    fillRadial(p, ellipse(c, rx - 20, ry - 20), c, ry, 120, 100);                // brain
    // The ventricle gradients are centred on the head centre, not on each ventricle.
    fillRadial(p, ellipse(c + QPointF(-55, -40), 35, 110), c, 120, 40, 60, 200); // ventricles
    fillRadial(p, ellipse(c + QPointF(55, -40), 35, 110), c, 120, 40, 60, 200);
    p.setPen(QPen(grey(150, 120), 6));
    p.drawLine(c + QPointF(0, -ry + 20), c + QPointF(0, ry - 20)); // falx
}

void sideMarker(QPainter& p, const QString& letter)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setBold(true);
    f.setPixelSize(56);
    p.setFont(f);
    p.setPen(grey(250));
    p.drawText(QRectF(40, 30, 100, 80), Qt::AlignCenter, letter);
}

} // namespace

QImage renderRadiograph(BodyPart part, int variant, std::uint64_t seed)
{
    // Each part and variant pair gets its own random stream, repeatable for a given seed.
    Rng rng(seed * 1000003ull + std::uint64_t(pictureIndex(part, variant)) * 7919ull);
    QImage canvas(kCanvasW, kCanvasH, QImage::Format_RGB32);
    canvas.fill(Qt::black);
    {
        QPainter p(&canvas);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Each variant is a slightly different pose of the same anatomy.
        QTransform t;
        // The transform translates to the jittered centre, rotates by -4.0..4.0 degrees, scales by
        // 0.92..1.04 and translates back, so the pose turns about the canvas centre.
        t.translate(kCanvasW / 2.0 + rng.range(-30, 30), kCanvasH / 2.0 + rng.range(-30, 30));
        t.rotate(rng.range(-40, 40) / 10.0);
        const qreal s = rng.range(92, 104) / 100.0;
        t.scale(s, s);
        t.translate(-kCanvasW / 2.0, -kCanvasH / 2.0);
        p.setTransform(t);
        switch (part) {
        case BodyPart::Chest:
            drawChest(p, rng);
            break;
        case BodyPart::Spine:
            drawSpine(p, rng);
            break;
        case BodyPart::Knee:
            drawKnee(p, rng);
            break;
        case BodyPart::Hand:
            drawHand(p, rng);
            break;
        case BodyPart::Abdomen:
            drawAbdomen(p, rng);
            break;
        case BodyPart::Head:
            drawHead(p, rng);
            break;
        }
        p.resetTransform();
        // The marker is drawn after resetTransform, so it stays upright in the top-left corner
        // whatever the pose. Odd variants show L and even variants show R.
        sideMarker(p, variant % 2 ? QStringLiteral("L") : QStringLiteral("R"));
    }

    // Drawing is done in RGB and reduced to one grey byte per pixel before the smooth upscale.
    // radiograph12 relies on that one-byte layout.
    QImage img = canvas.convertToFormat(QImage::Format_Grayscale8)
                     .scaled(kImageWidth, kImageHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Quantum noise plus the heel effect: exposure falls off from top to bottom.
    std::uint32_t state =
        std::uint32_t(seed) ^ (0x9E3779B9u * std::uint32_t(pictureIndex(part, variant) + 1));
    for (int y = 0; y < img.height(); ++y) {
        uchar* line = img.scanLine(y);
        // heel is 12 at the top row, 0 at mid-height and about -12 at the bottom.
        const int heel = 12 - (24 * y) / img.height();
        for (int x = 0; x < img.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            // The noise state advances once per pixel in row-major order. Two 4-bit fields summed
            // minus 15 give noise from -15 to 15, most often near 0.
            const int n = int((state >> 24) & 0x0F) + int((state >> 16) & 0x0F) - 15;
            const int v = int(line[x]) + n + heel;
            // The sum is clamped to 0..255 before it goes back into the byte.
            line[x] = uchar(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    return img;
}

QImage thumbnailOf(const QImage& full)
{
    // The thumbnail is scaled to kThumbWidth, with the height following the aspect ratio.
    return full.scaledToWidth(kThumbWidth, Qt::SmoothTransformation);
}

QByteArray signatureJpeg(const QString& name, std::uint64_t seed)
{
    // The XOR with a fixed constant separates this stream from others built on the same seed.
    // LocalFiles passes seed plus the account id, so each doctor's scrawl differs but repeats
    // across runs.
    Rng rng(seed ^ 0x5161u);
    QImage img(360, 120, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(20, 30, 90), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path;
        QPointF at(20, 70);
        path.moveTo(at);
        // There are nine cubic strokes, each advancing 25..40 pixels right, so the scrawl ends
        // between x=245 and x=380.
        for (int i = 0; i < 9; ++i) {
            const QPointF to(at.x() + rng.range(25, 40), 70 + rng.range(-25, 15));
            path.cubicTo(at + QPointF(10, -rng.range(20, 45)), to + QPointF(-10, rng.range(20, 45)), to);
            at = to;
        }
        p.drawPath(path);
        // The underline runs from x=25 to wherever the scrawl ended.
        p.drawLine(QPointF(25, 95), QPointF(at.x(), 90));
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setItalic(true);
        f.setPixelSize(13);
        p.setFont(f);
        p.setPen(QColor(60, 60, 60));
        p.drawText(QRectF(20, 98, 330, 20), Qt::AlignLeft | Qt::AlignVCenter, name);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The image is encoded as JPEG at quality 90 into the in-memory byte array.
    img.save(&buffer, "JPG", 90);
    return bytes;
}

} // namespace talma::demogen
